// `quarvo-hook install [AGENT...]` and `uninstall [AGENT...]`: registers the
// hook with the agents (settings entries, plugin and extension files) or takes
// that registration out again, for a person at a shell: one line per agent on
// standard output, errors on standard error, status 1 on any failure.
#ifndef QUARVO_INSTALL_INSTALL_H_
#define QUARVO_INSTALL_INSTALL_H_

#include <string>
#include <string_view>
#include <vector>

#include "process.h"

namespace quarvo {

// Runs `args` ("install" or "uninstall", then options and agents' commands)
// with HOME and PATH from `e`, a relative --project taken from `cwd`. With no
// agent named, install takes every agent whose program is on PATH, uninstall
// every agent. --dry-run writes nothing and prints the diff of each file it
// would change. The exit status: 0, or 1 when anything failed.
int installCommand(const std::vector<std::string_view>& args, byteSink& out, byteSink& err, const env& e,
                   const std::string& cwd);

// installCommand for the process: errors to standard error, the working
// directory its own.
int installMain(const std::vector<std::string_view>& args, byteSink& out, const env& e);

}  // namespace quarvo

#endif  // QUARVO_INSTALL_INSTALL_H_
