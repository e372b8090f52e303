#include "dispatch.h"

#include <string>

#include "agents.h"
#include "doctor.h"
#include "hook.h"
#include "install/install.h"
#include "terminal.h"

namespace quarvo {

int run(const std::vector<std::string_view>& args, byteSource& in, byteSink& out, const env& e,
        byteSink* terminal, byteSink* ancestor) {
  if (args.empty()) return 0;
  if (args[0] == "version") {
    std::string line(kVersion);
    line += '\n';
    out.write(line);
    return 0;
  }
  if (args[0] == "doctor") return doctor(args, out, e, terminal);
  if (args[0] == "install" || args[0] == "uninstall") return installMain(args, out, e);
  const agent* named = findAgent(args[0]);
  if (named == nullptr) return 0;
  const agent* a = &servingAgent(*named, [&](std::string_view var) { return e.Getenv(std::string(var).c_str()); });
  multiplexer m = multiplexer::kNone;
  if (a->to != destination::kStdout) m = multiplexerOf(e.Getenv("TMUX"), e.Getenv("STY"));
  std::string result;
  hookRun(*a, in, e, m, result);
  if (result.empty()) return 0;
  byteSink* sink = a->to == destination::kStdout   ? &out
                   : a->to == destination::kTerminal ? terminal
                                                     : ancestor;
  if (sink != nullptr) sink->write(result);
  return 0;
}

}  // namespace quarvo
