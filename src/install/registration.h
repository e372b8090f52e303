// Where an agent's registration may live and what each of those places holds
// of it: the one reading of a route that `doctor`, `install` and `uninstall`
// all take, so that what one finds registered the others find too. Each shape
// is read here, once per route; what a route would become is install's plan
// (install/plan.h).
#ifndef QUARVO_INSTALL_REGISTRATION_H_
#define QUARVO_INSTALL_REGISTRATION_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/rows.h"
#include "install/files.h"
#include "install/hooks_block.h"
#include "process.h"

namespace quarvo {

// Where a run reads and installs: the user's own settings (under `home`), or
// one project's (under `project`).
struct installScope {
  std::string home;
  std::optional<std::string> project;
  const env* e = nullptr;  // the variables that move a route's folder; none read when null
};

// A route's path in `scope`: "~/..." under HOME without a project, "./..."
// under the project with one, the folder named by the route's variable when
// that is set and not empty; nothing when the route is out of scope.
std::optional<std::string> routePath(const route& r, const installScope& scope);

// The scope a route's path belongs to where both the user's and the project's
// are read (as `doctor` does for the working directory `project`).
installScope scopeOf(const route& r, const std::string& home, const std::string& project, const env& e);

// A JSON file of a route as read for editing.
struct jsonFile {
  fileState st;
  bool textRead = false;  // its text was read (whether or not it parsed)
  orderedJson doc;    // an empty object when the file is missing or was not read
  std::string error;  // why it was not read ("PATH <why>; left as it is"), else empty
};

// Reads the JSON file at `path` (a missing file is read as an empty object).
jsonFile readJsonFile(const std::string& path);

// What one route holds of agent `a`'s registration.
struct routeHolding {
  std::string path;              // the route's file or folder
  std::vector<jsonFile> files;   // the JSON files read: a settings file, a hooks folder's
                                 // *.json (in name order), a plugin list
  std::vector<int> counts;       // per a.events: how many hooks of ours run for it here
  std::vector<std::string> places;            // where ours was found, as `doctor` names them
  std::vector<std::string_view> pluginsEnabled;  // plugin ids of the agent's enabled here
  std::vector<std::string> warnings;          // what keeps a file from being read or from being
                                              // ours, for `doctor` to say
  bool holds() const { return !places.empty(); }
};

// Reads route `r` of `a` at `path` (from routePath). A settings file (or one
// of a hooks folder) holds ours when a hook of any event runs our command for
// `a` (isOurCommand), or when it enables a plugin of `a`'s or of the agent
// whose registration `a` runs; an extension folder when the hooks file its
// layout names (in the folder its install record names, for a linked one)
// does; a plugin folder when its file of the shipped name names the program
// and `a`'s command as a quoted word; a plugin list when an entry names the
// shipped file; a hooks-files folder for each event whose file is ours
// (isOurHookFile).
routeHolding readRoute(const agent& a, const route& r, const std::string& path);

// Whether the "plugin" list entry `entry` names the shipped file `shipped`.
bool namesOurFile(const orderedJson& entry, std::string_view shipped);

// The last part of `path`.
std::string fileName(std::string_view path);

}  // namespace quarvo

#endif  // QUARVO_INSTALL_REGISTRATION_H_
