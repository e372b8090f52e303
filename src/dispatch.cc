#include "dispatch.h"

#include <string>

#include "agents.h"
#include "doctor.h"
#include "hook.h"
#include "terminal.h"

namespace quarvo {

int run(const std::vector<std::string_view>& args, byteSource& in, byteSink& out, const env& e,
        byteSink* terminal) {
  if (args.empty()) return 0;
  if (args[0] == "version") {
    std::string line(kVersion);
    line += '\n';
    out.write(line);
    return 0;
  }
  if (args[0] == "doctor") return doctor(args, out, e, terminal);
  const agent* a = findAgent(args[0]);
  if (a == nullptr) return 0;
  multiplexer m = multiplexer::kNone;
  if (a->to == destination::kTerminal) m = multiplexerOf(e.Getenv("TMUX"), e.Getenv("STY"));
  std::string result;
  hookRun(*a, in, e, m, result);
  if (result.empty()) return 0;
  if (a->to == destination::kStdout) {
    out.write(result);
  } else if (terminal != nullptr) {
    terminal->write(result);
  }
  return 0;
}

}  // namespace quarvo
