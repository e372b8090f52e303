#include "install/plan.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>

#include "install/hook_files.h"
#include "install/hooks_block.h"
#include "install/json_text.h"
#include "install/shipped.h"
#include "sys.h"

namespace quarvo {

namespace {

constexpr std::string_view kProgramName = "quarvo-hook";
constexpr std::string_view kHooksDirFile = "quarvo.json";  // the file we add to a hooks folder

// The words of one action, as done or as a dry run would do it.
std::string verb(const installOptions& o, std::string_view done, std::string_view would) {
  return std::string(o.dryRun ? would : done);
}

std::string linkNote(const fileState& st) {
  return st.link ? " (a symbolic link: written through to " + st.target + ")" : "";
}

// Adds the change that writes `doc` to the file read as `st`, unless the file
// is read-only (then the reason, and nothing is done).
bool changeTo(const fileState& st, const orderedJson& doc, agentPlan& plan) {
  if (readOnly(st)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.mode));
    plan.errors.push_back(st.path + " is read-only (mode " + mode + "); left as it is");
    return false;
  }
  plan.changes.push_back({st, formatJsonText(doc, st.text)});
  return true;
}

std::string plural(int n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Whether `f` was read; else why not joins the plan's errors.
bool wasRead(const jsonFile& f, agentPlan& plan) {
  if (f.error.empty()) return true;
  plan.errors.push_back(f.error);
  return false;
}

void installSettings(const agent& a, const jsonFile& f, const installOptions& o, agentPlan& plan) {
  if (!wasRead(f, plan)) return;
  const fileState& st = f.st;
  orderedJson doc = f.doc;
  hookCount count;
  const hookSpec spec{.command = a.command,
                      .events = a.events,
                      .toolEvents = a.toolEvents,
                      .matcher = a.matcher,
                      .members = a.entryMembers,
                      .drain = a.drainInput};
  if (std::optional<std::string> wrong = addHooks(doc, spec, count)) {
    plan.errors.push_back(st.path + ": " + *wrong + "; left as it is");
    return;
  }
  if (!count.any()) {
    plan.said.push_back("already in place in " + st.path);
    return;
  }
  if (!changeTo(st, doc, plan)) return;
  if (count.updated == 0) {
    plan.said.push_back(verb(o, "added to ", "would add to ") + st.path + " (" +
                        plural(count.added, "event", "events") + ")" + linkNote(st));
  } else {
    std::string what = plural(count.updated, "entry", "entries") + " brought up to date";
    if (count.added > 0) what += ", " + plural(count.added, "event", "events") + " added";
    plan.said.push_back(verb(o, "updated ", "would update ") + st.path + " (" + what + ")" + linkNote(st));
  }
}

// Takes our hooks out of the settings file at `path`. A file left an empty
// object is removed when it is ours (`ownFile`) or install made it (it has no
// backup beside it): the agent reads no file as no settings.
void uninstallSettings(const agent& a, const jsonFile& f, bool ownFile, const installOptions& o, agentPlan& plan) {
  // A file that never names the program holds nothing of ours, whatever else
  // it holds (comments, or what this reader does not take).
  if (f.textRead && (!f.st.exists || f.st.text.find(kProgramName) == std::string::npos)) return;
  if (!wasRead(f, plan)) return;
  const fileState& st = f.st;
  orderedJson doc = f.doc;
  hookCount count;
  if (std::optional<std::string> wrong = removeHooks(doc, a.command, count)) {
    plan.errors.push_back(st.path + ": " + *wrong + "; left as it is");
    return;
  }
  if (!count.any()) return;
  const bool made = !pathExists(st.target + std::string(kBackupSuffix));
  if ((ownFile || made) && doc.is_object() && doc.empty() && !readOnly(st)) {
    plan.changes.push_back({st, std::nullopt});
    plan.said.push_back(verb(o, "removed ", "would remove ") + st.path + " (it held nothing but these " +
                        plural(count.removed, "hook", "hooks") + ")");
    return;
  }
  if (!changeTo(st, doc, plan)) return;
  plan.said.push_back(verb(o, "removed from ", "would remove from ") + st.path + " (" +
                      plural(count.removed, "hook", "hooks") + ")" + linkNote(st));
}

// The version a shipped file states ("version": "1.2.3" or VERSION = '1.2.3').
std::string versionIn(std::string_view text) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (size_t v = 0; v + 7 <= text.size(); ++v) {
    size_t k = 0;
    while (k < 7 && lower(text[v + k]) == "version"[k]) ++k;
    if (k < 7) continue;
    size_t i = v + 7;
    if (i < text.size() && text[i] == '"') ++i;
    while (i < text.size() && (text[i] == ' ' || text[i] == ':' || text[i] == '=')) ++i;
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) continue;
    const size_t end = text.find(text[i], i + 1);
    if (end == std::string_view::npos) return "";
    std::string_view value = text.substr(i + 1, end - i - 1);
    if (!value.empty() && value.find_first_not_of("0123456789.") == std::string_view::npos) return std::string(value);
  }
  return "";
}

// The shipped files under `shipped` (a file, or a folder of them), each with
// its path below that folder (its own name for a file).
std::vector<std::pair<std::string, std::string_view>> shippedUnder(std::string_view shipped) {
  std::vector<std::pair<std::string, std::string_view>> files;
  const std::string prefix = std::string(shipped) + "/";
  for (const shippedFile& f : shippedFiles()) {
    if (f.path == shipped) files.emplace_back(fileName(f.path), f.bytes);
    if (f.path.starts_with(prefix)) files.emplace_back(std::string(f.path.substr(prefix.size())), f.bytes);
  }
  return files;
}

// The version of a set of shipped files: of the first that states one.
std::string versionOf(const std::vector<std::pair<std::string, std::string_view>>& files) {
  for (const auto& [name, bytes] : files) {
    std::string v = versionIn(bytes);
    if (!v.empty()) return v;
  }
  return "";
}

// What a route of files installs: for an extension, every shipped file of the
// extension whose hooks file the row names (its folder above hooks/); else
// the shipped file alone.
std::vector<std::pair<std::string, std::string_view>> filesFor(const agent& a, bool extension) {
  std::string_view root = a.shipped;
  const extensionLayout* x = extension ? extensionOf(a) : nullptr;
  if (x != nullptr && root.ends_with(x->hooksFile) && root.size() > x->hooksFile.size() &&
      root[root.size() - x->hooksFile.size() - 1] == '/')
    root.remove_suffix(x->hooksFile.size() + 1);
  return shippedUnder(root);
}

// Writes the shipped files into `dir` where they differ from what is there.
void installFiles(const agent& a, const std::string& dir, bool extension, const installOptions& o,
                  agentPlan& plan) {
  const auto files = filesFor(a, extension);
  if (files.empty()) {
    plan.errors.push_back("this build carries no file for it (" + std::string(a.shipped) + ")");
    return;
  }
  std::string oldVersion;
  bool any = false, changed = false;
  std::vector<fileChange> changes;
  for (const auto& [name, bytes] : files) {
    fileState st;
    const std::string path = dir + "/" + name;
    if (std::optional<std::string> e = readState(path, st)) {
      plan.errors.push_back(path + " " + *e + "; left as it is");
      return;
    }
    if (st.exists && st.text.find("quarvo-hook") == std::string::npos) {
      plan.errors.push_back(path + " is not quarvo-hook's; left as it is");
      return;
    }
    if (st.exists) {
      any = true;
      if (oldVersion.empty()) oldVersion = versionIn(st.text);
    }
    if (st.exists && st.text == bytes) continue;
    if (readOnly(st)) {
      plan.errors.push_back(path + " is read-only; left as it is");
      return;
    }
    changed = true;
    changes.push_back({st, std::string(bytes)});
  }
  const std::string version = versionOf(files);
  const std::string what = files.size() == 1 ? dir + "/" + files[0].first : dir;
  const std::string v = version.empty() ? "" : " (version " + version + ")";
  if (!changed) {
    plan.said.push_back("already in place: " + what + v);
    return;
  }
  for (fileChange& c : changes) plan.changes.push_back(std::move(c));
  if (!any) {
    plan.said.push_back(verb(o, "installed ", "would install ") + what + v);
  } else if (!oldVersion.empty() && oldVersion != version) {
    plan.said.push_back(verb(o, "replaced ", "would replace ") + what + " (version " + oldVersion + " with " +
                        version + ")");
  } else {
    plan.said.push_back(verb(o, "replaced ", "would replace ") + what + " (a changed copy" +
                        (version.empty() ? ")" : " of version " + version + ")"));
  }
}

// Removes our files from `dir` (and, for an extension, the folder when that
// leaves it empty but for Gemini CLI's install record).
void uninstallFiles(const agent& a, const std::string& dir, bool extension, const installOptions& o,
                    agentPlan& plan) {
  const auto files = filesFor(a, extension);
  std::vector<std::string> removed;
  for (const auto& [name, bytes] : files) {
    const std::string path = dir + "/" + name;
    // Ours: a file of our name that names the program (or a link to one).
    fileState st;
    if (readState(path, st) || !st.exists || st.text.find("quarvo-hook") == std::string::npos) continue;
    st.target = path;  // the name is removed, never what a link leads to
    plan.changes.push_back({st, std::nullopt});
    removed.push_back(path);
    // The copy install kept when it replaced an older version is ours too.
    fileState backup;
    const std::string backupPath = path + std::string(kBackupSuffix);
    if (!readState(backupPath, backup) && backup.exists && backup.text.find("quarvo-hook") != std::string::npos) {
      backup.target = backupPath;
      plan.changes.push_back({backup, std::nullopt});
    }
  }
  // A linked extension (`gemini extensions link`) is its folder with the
  // install record alone, which names the source folder: the record goes too.
  const extensionLayout* x = extension ? extensionOf(a) : nullptr;
  const std::string record = x != nullptr ? dir + "/" + std::string(x->installRecord) : std::string();
  fileState recordState;
  const bool hasRecord = x != nullptr && !readState(record, recordState) && recordState.exists;
  if (removed.empty() && !hasRecord) return;
  if (extension) {
    if (hasRecord) {
      recordState.target = record;
      plan.changes.push_back({recordState, std::nullopt});
    }
    // Folders the files were in, deepest first, then the extension's own.
    std::vector<std::string> dirs;
    for (const auto& [name, bytes] : files) {
      for (std::string d = folderOf(dir + "/" + name); d.size() > dir.size(); d = folderOf(d)) dirs.push_back(d);
    }
    std::sort(dirs.begin(), dirs.end(), [](const std::string& x, const std::string& y) { return x.size() > y.size(); });
    dirs.erase(std::unique(dirs.begin(), dirs.end()), dirs.end());
    dirs.push_back(dir);
    for (std::string& d : dirs) plan.dirs.push_back(std::move(d));
    plan.said.push_back(verb(o, "removed the extension ", "would remove the extension ") + dir);
    return;
  }
  for (const std::string& path : removed) plan.said.push_back(verb(o, "removed ", "would remove ") + path);
}

void uninstallList(const agent& a, const jsonFile& f, const installOptions& o, agentPlan& plan) {
  if (f.textRead && (!f.st.exists || f.st.text.find(fileName(a.shipped)) == std::string::npos)) return;
  if (!wasRead(f, plan)) return;
  const fileState& st = f.st;
  orderedJson doc = f.doc;
  if (!doc.is_object() || !doc.contains("plugin") || !doc["plugin"].is_array()) return;
  orderedJson& list = doc["plugin"];
  const size_t before = list.size();
  orderedJson kept = orderedJson::array();
  for (const orderedJson& e : list) {
    if (!namesOurFile(e, a.shipped)) kept.push_back(e);
  }
  if (kept.size() == before) return;
  list = std::move(kept);
  if (!changeTo(st, doc, plan)) return;
  plan.said.push_back(verb(o, "removed from the plugin list of ", "would remove from the plugin list of ") + st.path +
                      " (" + plural(int(before - list.size()), "entry", "entries") + ")" + linkNote(st));
}

// A route of the agent's in the scope, as read.
struct heldRoute {
  const route* r;
  routeHolding h;
};

// Every route of `a` in `scope`, each read once, in the row's order.
std::vector<heldRoute> readRoutes(const agent& a, const installScope& scope) {
  std::vector<heldRoute> held;
  for (const route& r : a.routes) {
    if (std::optional<std::string> p = routePath(r, scope)) held.push_back({&r, readRoute(a, r, *p)});
  }
  return held;
}

// Where a plugin of the agent's is enabled: the settings file and the
// plugin, from the scope's routes and (the plugin runs in every project too)
// the user's own; nothing when none is.
std::optional<std::pair<std::string, std::string>> pluginEnabledIn(const agent& a, const installScope& scope,
                                                                    const std::vector<heldRoute>& held) {
  installScope home = scope;
  home.project.reset();
  for (const route& r : a.routes) {
    if (r.how != shape::kHooks) continue;
    for (const installScope& s : {home, scope}) {
      std::optional<std::string> p = routePath(r, s);
      if (!p) continue;
      auto it = std::find_if(held.begin(), held.end(), [&](const heldRoute& x) { return x.h.path == *p; });
      const routeHolding h = it != held.end() ? it->h : readRoute(a, r, *p);
      if (!h.pluginsEnabled.empty()) return std::make_pair(*p, std::string(h.pluginsEnabled.front()));
    }
  }
  return std::nullopt;
}

// The route install writes: with --extension the agent's extension where it
// has one; else the route that already registers the hook, or the first that
// install can write.
heldRoute* chooseRoute(std::vector<heldRoute>& held, bool wantExtension) {
  const bool extension = wantExtension && std::any_of(held.begin(), held.end(), [](const heldRoute& x) {
                           return x.r->how == shape::kExtension;
                         });
  if (!extension) {
    for (heldRoute& x : held) {
      if (x.h.holds()) return &x;
    }
  }
  for (heldRoute& x : held) {
    if (x.r->how != shape::kPluginList && (x.r->how == shape::kExtension) == extension) return &x;
  }
  return nullptr;
}

// The file of a hooks folder that holds our hooks, else the one we add.
jsonFile hooksDirFile(const agent& a, const routeHolding& h) {
  for (const jsonFile& f : h.files) {
    if (f.error.empty() && hasHooks(f.doc, a.command)) return f;
  }
  const std::string ours = h.path + "/" + std::string(kHooksDirFile);
  for (const jsonFile& f : h.files) {
    if (f.st.path == ours) return f;
  }
  return readJsonFile(ours);
}

// Adds what registering the hook on the chosen route changes.
void installRoute(const agent& a, const heldRoute& x, const installOptions& o, agentPlan& plan) {
  switch (x.r->how) {
    case shape::kHooks:
      installSettings(a, x.h.files.front(), o, plan);
      break;
    case shape::kHooksDir:
      installSettings(a, hooksDirFile(a, x.h), o, plan);
      break;
    case shape::kExtension:
    case shape::kPluginDir:
      installFiles(a, x.h.path, x.r->how == shape::kExtension, o, plan);
      break;
    case shape::kPluginList:
      plan.said.push_back("already in place: named under \"plugin\" in " + x.h.path);
      break;
    case shape::kHookFiles:
      planHookFilesInstall(a, x.h.path, o, plan);
      break;
  }
}

// Adds what taking our registration out of route `x` changes.
void uninstallRoute(const agent& a, const heldRoute& x, const installOptions& o, agentPlan& plan) {
  switch (x.r->how) {
    case shape::kHooks:
      uninstallSettings(a, x.h.files.front(), false, o, plan);
      break;
    case shape::kHooksDir:
      for (const jsonFile& f : x.h.files) uninstallSettings(a, f, fileName(f.st.path) == kHooksDirFile, o, plan);
      break;
    case shape::kExtension:
      uninstallFiles(a, x.h.path, true, o, plan);
      break;
    case shape::kPluginDir:
      // Another agent's copy of a shared plugin file is that agent's.
      if (x.h.holds()) uninstallFiles(a, x.h.path, false, o, plan);
      break;
    case shape::kPluginList:
      uninstallList(a, x.h.files.front(), o, plan);
      break;
    case shape::kHookFiles:
      planHookFilesUninstall(a, x.h.path, o, plan);
      break;
  }
}

// Adds the backups of the user's settings files that install kept on the
// route at `path` to `backups`.
void settingsBackups(shape how, const std::string& path, std::vector<std::string>& backups) {
  const std::string suffix(kBackupSuffix);
  if (how == shape::kHooks || how == shape::kPluginList) {
    if (pathExists(path + suffix)) backups.push_back(path + suffix);
  } else if (how == shape::kHooksDir) {
    for (const std::string& n : sys::listDir(path)) {
      if (n.ends_with(suffix)) backups.push_back(path + "/" + n);
    }
  }
}

}  // namespace

agentPlan planInstall(const agent& a, const installScope& scope, const installOptions& opts) {
  agentPlan plan;
  std::vector<heldRoute> held = readRoutes(a, scope);
  if (auto p = pluginEnabledIn(a, scope, held)) {
    plan.said.push_back("registered by the plugin " + p->second + " (enabled in " + p->first +
                        "); no settings entries added: with both, every event would run the hook twice");
    return plan;
  }
  const heldRoute* chosen = chooseRoute(held, opts.extension);
  if (chosen == nullptr) {
    plan.outOfScope = true;
    plan.said.push_back(scope.project ? "has no project settings" : "has no user settings");
    return plan;
  }
  installRoute(a, *chosen, opts, plan);
  // A settings file it cannot edit (comments, a syntax error, read-only):
  // the extension registers the hook without touching it.
  const bool hasExtension =
      std::any_of(held.begin(), held.end(), [](const heldRoute& x) { return x.r->how == shape::kExtension; });
  if (!plan.errors.empty() && chosen->r->how == shape::kHooks && hasExtension) {
    plan.errors.push_back("`quarvo-hook install --extension " + std::string(a.command) +
                          "` registers the hook through its extension instead, without touching that file");
  }
  // Registered by another route as well: every event would run twice.
  for (const heldRoute& x : held) {
    if (&x != chosen && x.h.path != chosen->h.path && x.h.holds()) {
      plan.said.push_back("also registered in " + x.h.path +
                          ": every event runs the hook twice (quarvo-hook uninstall takes out both)");
    }
  }
  return plan;
}

agentPlan planUninstall(const agent& a, const installScope& scope, const installOptions& opts) {
  agentPlan plan;
  const std::vector<heldRoute> held = readRoutes(a, scope);
  if (held.empty()) {
    plan.outOfScope = true;
    plan.said.push_back(scope.project ? "has no project settings" : "has no user settings");
    return plan;
  }
  const std::string root = scope.project.value_or(scope.home);
  std::vector<std::string> backups;
  for (const heldRoute& x : held) {
    const size_t changesBefore = plan.changes.size();
    uninstallRoute(a, x, opts, plan);
    settingsBackups(x.r->how, x.h.path, backups);
    // The folders install made for a route it changed, up to HOME or the project.
    if (plan.changes.size() == changesBefore) continue;
    const shape how = x.r->how;
    const bool file = how == shape::kHooks || how == shape::kPluginList || how == shape::kExtension;
    for (std::string d = file ? folderOf(x.h.path) : x.h.path; d.size() > root.size() && d.starts_with(root + "/");
         d = folderOf(d))
      plan.madeDirs.push_back(d);
  }
  std::sort(plan.madeDirs.begin(), plan.madeDirs.end(),
            [](const std::string& x, const std::string& y) { return x.size() > y.size(); });
  plan.madeDirs.erase(std::unique(plan.madeDirs.begin(), plan.madeDirs.end()), plan.madeDirs.end());
  for (const std::string& b : backups) {
    plan.said.push_back("your copy from before install is kept as " + b + " (remove it when you no longer need it)");
  }
  if (auto p = pluginEnabledIn(a, scope, held)) {
    plan.said.push_back("the plugin " + p->second + " stays enabled in " + p->first + " (" + std::string(a.name) +
                        "'s own: /plugin disable " + p->second + " turns it off)");
  }
  if (plan.said.size() == backups.size() && plan.errors.empty()) plan.said.insert(plan.said.begin(), "nothing registered");
  return plan;
}

}  // namespace quarvo
