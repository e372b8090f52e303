// What install and uninstall would change for one agent: the files to write or
// remove, worked out before anything is written, so that `--dry-run` can show
// it and a file that cannot be read stops the agent's changes as a whole.
#ifndef QUARVO_INSTALL_PLAN_H_
#define QUARVO_INSTALL_PLAN_H_

#include <optional>
#include <string>
#include <vector>

#include "agents/rows.h"
#include "install/files.h"
#include "install/registration.h"

namespace quarvo {

struct installOptions {
  bool dryRun = false;     // the words said are "would ..."
  bool extension = false;  // an agent with an extension route installs there
};

struct fileChange {
  fileState before;
  std::optional<std::string> after;  // the new content; nothing to remove the file
};

struct agentPlan {
  std::vector<fileChange> changes;   // in the order they are made
  std::vector<std::string> dirs;     // folders removed after the changes when empty
  std::vector<std::string> madeDirs; // folders install may have made: removed after `dirs` when
                                     // empty, deepest first, each named when it goes
  std::vector<std::string> said;     // what it does or found, for the agent's line
  std::vector<std::string> errors;   // why it cannot; then nothing of it is done
  std::vector<std::string> notDone;  // what it cannot do while the rest is done: an error all the same
  bool outOfScope = false;           // no route of the agent in this scope
};

// What installing `a` in `scope` changes: the route already holding our
// registration brought up to date, or the agent's first route (its extension
// with `opts.extension`) given it.
agentPlan planInstall(const agent& a, const installScope& scope, const installOptions& opts);

// What uninstalling `a` in `scope` changes: our hooks and files taken out of
// every route of the scope (with the backups of our own plugin and extension
// files), then the folders of those routes below HOME or the project, when
// that leaves them empty; the backups of the user's settings files are left
// and named.
agentPlan planUninstall(const agent& a, const installScope& scope, const installOptions& opts);

}  // namespace quarvo

#endif  // QUARVO_INSTALL_PLAN_H_
