// The command line: which command runs for the program's arguments.
#ifndef QUARVO_DISPATCH_H_
#define QUARVO_DISPATCH_H_

#include <string_view>
#include <vector>

#include "process.h"

namespace quarvo {

// Dispatches on the first of `args` (the arguments after the program's name):
// "version", "doctor", or the command of an agent. An agent's output goes to
// `out` or, wrapped for the multiplexer that TMUX and STY name, to `terminal`
// (no terminal: that output is dropped). The exit status: 0, but for a doctor
// that finds that nothing would reach the terminal.
int run(const std::vector<std::string_view>& args, byteSource& in, byteSink& out, const env& e,
        byteSink* terminal = nullptr);

}  // namespace quarvo

#endif  // QUARVO_DISPATCH_H_
