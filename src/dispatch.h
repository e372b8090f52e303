// The command line: which command runs for the program's arguments.
#ifndef QUARVO_DISPATCH_H_
#define QUARVO_DISPATCH_H_

#include <string_view>
#include <vector>

#include "process.h"

namespace quarvo {

// Dispatches on the first of `args` (the arguments after the program's name):
// the command of an agent, or one for a person: "install", "uninstall",
// "doctor", "version" or "--version", "help", "--help" or "-h" (and none: the
// program's usage); "help", "--help" or "-h" after a person's command prints
// that command's usage instead of running it. Any other word does nothing. An agent's output goes to
// `out` or, wrapped for the multiplexer that TMUX and STY name, to `terminal`
// or `ancestor` as its row says (none given: that output is dropped). `claude`
// run by Droid (DROID_PROJECT_DIR set and not empty) runs as `droid`. The exit
// status: 0, but for a doctor that finds a problem and a failed install or
// uninstall.
int run(const std::vector<std::string_view>& args, byteSource& in, byteSink& out, const env& e,
        byteSink* terminal = nullptr, byteSink* ancestor = nullptr);

}  // namespace quarvo

#endif  // QUARVO_DISPATCH_H_
