#include "dispatch.h"

#include <string>

#include "agents/rows.h"
#include "doctor.h"
#include "hook.h"
#include "install/install.h"
#include "terminal.h"
#include "usage.h"

namespace quarvo {

namespace {

// A command for a person (or a word no command takes, which is passed over in
// silence: an agent may run a newer registration's command).
int personCommand(const std::vector<std::string_view>& args, byteSink& out, const env& e, byteSink* terminal) {
  if (args.empty() || asksHelp(args[0])) {
    out.write(programUsage());
    return 0;
  }
  const std::string_view command = args[0];
  if (command == "version" || command == "--version") {
    std::string line(kVersion);
    line += '\n';
    out.write(line);
    return 0;
  }
  if (command != "doctor" && command != "install" && command != "uninstall") return 0;
  for (size_t i = 1; i < args.size(); ++i) {
    if (asksHelp(args[i])) {
      out.write(commandUsage(command));
      return 0;
    }
  }
  if (command == "doctor") return doctor(args, out, e, terminal);
  return installMain(args, out, e);
}

}  // namespace

int run(const std::vector<std::string_view>& args, byteSource& in, byteSink& out, const env& e,
        byteSink* terminal, byteSink* ancestor) {
  // The agents' commands first: a hook run compares no other word.
  const agent* named = args.empty() ? nullptr : findAgent(args[0]);
  if (named == nullptr) return personCommand(args, out, e, terminal);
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
