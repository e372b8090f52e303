#include "install/plan.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>

#include "install/hooks_block.h"
#include "install/json_text.h"
#include "install/shipped.h"
#include "sys.h"

namespace quarvo {

namespace {


constexpr std::string_view kProgramName = "quarvo-hook";
constexpr std::string_view kHooksDirFile = "quarvo.json";  // the file we add to a hooks folder

std::string fileName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The words of one action, as done or as a dry run would do it.
std::string verb(const installOptions& o, std::string_view done, std::string_view would) {
  return std::string(o.dryRun ? would : done);
}

std::string linkNote(const fileState& st) {
  return st.link ? " (a symbolic link: written through to " + st.target + ")" : "";
}

// The names of the *.json files in `dir`, sorted; none when it cannot be listed.
std::vector<std::string> jsonFilesIn(const std::string& dir) {
  std::vector<std::string> names = sys::listDir(dir);
  std::erase_if(names, [](const std::string& n) { return n.size() <= 5 || !n.ends_with(".json"); });
  return names;
}

// A settings file read for editing; false (with the reason in `plan`) when it
// cannot be, and the file is then left as it is.
bool loadSettings(const std::string& path, fileState& st, orderedJson& doc, agentPlan& plan) {
  if (std::optional<std::string> e = readState(path, st)) {
    plan.errors.push_back(path + " " + *e + "; left as it is");
    return false;
  }
  if (std::optional<jsonError> e = parseJsonText(st.text, doc)) {
    plan.errors.push_back(path + ":" + std::to_string(e->line) + ": " + e->what + "; left as it is");
    return false;
  }
  return true;
}

// Whether the settings file at `path` can be read and holds a hook of ours.
bool settingsHold(const std::string& path, std::string_view agentCommand) {
  fileState st;
  orderedJson doc;
  agentPlan ignored;
  return loadSettings(path, st, doc, ignored) && hasHooks(doc, agentCommand);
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

void installSettings(const agent& a, const std::string& path, const installOptions& o, agentPlan& plan) {
  fileState st;
  orderedJson doc;
  if (!loadSettings(path, st, doc, plan)) return;
  hookCount count;
  const hookSpec spec{a.command, a.events, a.toolEvents, a.matcher, a.drainInput};
  if (std::optional<std::string> wrong = addHooks(doc, spec, count)) {
    plan.errors.push_back(path + ": " + *wrong + "; left as it is");
    return;
  }
  if (!count.any()) {
    plan.said.push_back("already in place in " + path);
    return;
  }
  if (!changeTo(st, doc, plan)) return;
  if (count.updated == 0) {
    plan.said.push_back(verb(o, "added to ", "would add to ") + path + " (" +
                        plural(count.added, "event", "events") + ")" + linkNote(st));
  } else {
    std::string what = plural(count.updated, "entry", "entries") + " brought up to date";
    if (count.added > 0) what += ", " + plural(count.added, "event", "events") + " added";
    plan.said.push_back(verb(o, "updated ", "would update ") + path + " (" + what + ")" + linkNote(st));
  }
}

// Takes our hooks out of the settings file at `path`. A file left an empty
// object is removed when it is ours (`ownFile`) or install made it (it has no
// backup beside it): the agent reads no file as no settings.
void uninstallSettings(const agent& a, const std::string& path, bool ownFile, const installOptions& o,
                       agentPlan& plan) {
  // A file that never names the program holds nothing of ours, whatever else
  // it holds (comments, or what this reader does not take).
  fileState probe;
  if (!readState(path, probe) && (!probe.exists || probe.text.find(kProgramName) == std::string::npos)) return;
  fileState st;
  orderedJson doc;
  if (!loadSettings(path, st, doc, plan) || !st.exists) return;
  hookCount count;
  if (std::optional<std::string> wrong = removeHooks(doc, a.command, count)) {
    plan.errors.push_back(path + ": " + *wrong + "; left as it is");
    return;
  }
  if (!count.any()) return;
  const bool made = !pathExists(st.target + std::string(kBackupSuffix));
  if ((ownFile || made) && doc.is_object() && doc.empty() && !readOnly(st)) {
    plan.changes.push_back({st, std::nullopt});
    plan.said.push_back(verb(o, "removed ", "would remove ") + path + " (it held nothing but these " +
                        plural(count.removed, "hook", "hooks") + ")");
    return;
  }
  if (!changeTo(st, doc, plan)) return;
  plan.said.push_back(verb(o, "removed from ", "would remove from ") + path + " (" +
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

// Whether `path` is our shipped file (by name, and by naming the program).
bool ourFile(const std::string& path) {
  fileState st;
  return !readState(path, st) && st.exists && st.text.find("quarvo-hook") != std::string::npos;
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

// Whether a `plugin` list entry names our shipped file.
bool namesOurFile(const orderedJson& entry, std::string_view shipped) {
  if (!entry.is_string()) return false;
  const std::string& s = entry.get_ref<const std::string&>();
  const std::string name = fileName(shipped);
  return s == name || s.ends_with("/" + name);
}

bool listHolds(const std::string& path, std::string_view shipped) {
  fileState st;
  orderedJson doc;
  agentPlan ignored;
  if (!loadSettings(path, st, doc, ignored) || !doc.is_object() || !doc.contains("plugin")) return false;
  const orderedJson& list = doc["plugin"];
  return list.is_array() && std::any_of(list.begin(), list.end(), [&](const orderedJson& e) { return namesOurFile(e, shipped); });
}

void uninstallList(const agent& a, const std::string& path, const installOptions& o, agentPlan& plan) {
  fileState probe;
  if (!readState(path, probe) && (!probe.exists || probe.text.find(fileName(a.shipped)) == std::string::npos)) return;
  fileState st;
  orderedJson doc;
  if (!loadSettings(path, st, doc, plan)) return;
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
  plan.said.push_back(verb(o, "removed from the plugin list of ", "would remove from the plugin list of ") + path +
                      " (" + plural(int(before - list.size()), "entry", "entries") + ")" + linkNote(st));
}

// Whether the route at `path` holds our registration now.
bool registeredIn(const agent& a, shape how, const std::string& path) {
  switch (how) {
    case shape::kHooks:
      return pathExists(path) && settingsHold(path, a.command);
    case shape::kHooksDir:
      for (const std::string& n : jsonFilesIn(path)) {
        if (settingsHold(path + "/" + n, a.command)) return true;
      }
      return false;
    case shape::kExtension:
      return pathExists(path);
    case shape::kPluginDir:
      return ourFile(path + "/" + fileName(a.shipped));
    case shape::kPluginList:
      return pathExists(path) && listHolds(path, a.shipped);
  }
  return false;
}

// The file of a hooks folder that holds our hooks, else the one we add.
std::string hooksDirFile(const agent& a, const std::string& dir) {
  for (const std::string& n : jsonFilesIn(dir)) {
    if (settingsHold(dir + "/" + n, a.command)) return dir + "/" + n;
  }
  return dir + "/" + std::string(kHooksDirFile);
}

// The settings file of the scope where the agent's own plugin is enabled, or "".
std::string pluginEnabledIn(const agent& a, const installScope& scope) {
  if (a.pluginId.empty()) return "";
  std::vector<std::string> paths;
  for (const route& r : a.routes) {
    if (r.how != shape::kHooks) continue;
    // The user's settings count for a project too: the plugin runs there as well.
    installScope home = scope;
    home.project.reset();
    for (const installScope& s : {home, scope}) {
      std::optional<std::string> p = routePath(r, s);
      if (p && std::find(paths.begin(), paths.end(), *p) == paths.end()) paths.push_back(*p);
    }
  }
  for (const std::string& p : paths) {
    fileState st;
    orderedJson doc;
    agentPlan ignored;
    if (!pathExists(p) || !loadSettings(p, st, doc, ignored) || !doc.is_object()) continue;
    auto enabled = doc.find("enabledPlugins");
    if (enabled == doc.end() || !enabled->is_object()) continue;
    auto ours = enabled->find(std::string(a.pluginId));
    if (ours != enabled->end() && *ours == true) return p;
  }
  return "";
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

std::optional<std::string> routePath(const route& r, const installScope& scope) {
  std::string_view p = r.path;
  std::string path;
  if (p.starts_with("~/")) {
    if (scope.project) return std::nullopt;
    path = sys::joinPath(scope.home, p.substr(2));
  } else if (p.starts_with("./")) {
    if (!scope.project) return std::nullopt;
    path = sys::joinPath(*scope.project, p.substr(2));
  } else {
    return std::nullopt;
  }
  if (!r.dirVar.empty() && scope.e != nullptr) {
    const std::string dir = scope.e->Getenv(std::string(r.dirVar).c_str());
    if (!dir.empty()) path = sys::joinPath(dir, fileName(p));
  }
  return path;
}

agentPlan planInstall(const agent& a, const installScope& scope, const installOptions& opts) {
  agentPlan plan;
  if (std::string p = pluginEnabledIn(a, scope); !p.empty()) {
    plan.said.push_back("registered by the plugin " + std::string(a.pluginId) + " (enabled in " + p +
                        "); no settings entries added: with both, every event would run the hook twice");
    return plan;
  }
  // With --extension, the agent's extension where it has one; else the route
  // that already registers the hook, or the first.
  const bool extension = opts.extension && std::any_of(a.routes.begin(), a.routes.end(), [&](const route& r) {
                           return r.how == shape::kExtension && routePath(r, scope);
                         });
  const route* chosen = nullptr;
  std::string path;
  for (const route& r : a.routes) {
    std::optional<std::string> p = routePath(r, scope);
    if (!extension && p && registeredIn(a, r.how, *p)) {
      chosen = &r;
      path = *p;
      break;
    }
  }
  for (const route& r : a.routes) {
    if (chosen != nullptr) break;
    std::optional<std::string> p = routePath(r, scope);
    if (!p || r.how == shape::kPluginList || (r.how == shape::kExtension) != extension) continue;
    chosen = &r;
    path = *p;
  }
  if (chosen == nullptr) {
    plan.outOfScope = true;
    plan.said.push_back(scope.project ? "has no project settings" : "has no user settings");
    return plan;
  }
  switch (chosen->how) {
    case shape::kHooks:
      installSettings(a, path, opts, plan);
      break;
    case shape::kHooksDir:
      installSettings(a, hooksDirFile(a, path), opts, plan);
      break;
    case shape::kExtension:
    case shape::kPluginDir:
      installFiles(a, path, chosen->how == shape::kExtension, opts, plan);
      break;
    case shape::kPluginList:
      plan.said.push_back("already in place: named under \"plugin\" in " + path);
      break;
  }
  // A settings file it cannot edit (comments, a syntax error, read-only):
  // the extension registers the hook without touching it.
  const bool hasExtension = std::any_of(a.routes.begin(), a.routes.end(), [&](const route& r) {
    return r.how == shape::kExtension && routePath(r, scope);
  });
  if (!plan.errors.empty() && chosen->how == shape::kHooks && hasExtension) {
    plan.errors.push_back("`quarvo-hook install --extension " + std::string(a.command) +
                          "` registers the hook through its extension instead, without touching that file");
  }
  // Registered by another route as well: every event would run twice.
  for (const route& r : a.routes) {
    std::optional<std::string> p = routePath(r, scope);
    if (p && &r != chosen && *p != path && registeredIn(a, r.how, *p)) {
      plan.said.push_back("also registered in " + *p +
                          ": every event runs the hook twice (quarvo-hook uninstall takes out both)");
    }
  }
  return plan;
}

agentPlan planUninstall(const agent& a, const installScope& scope, const installOptions& opts) {
  agentPlan plan;
  bool any = false;
  const std::string root = scope.project.value_or(scope.home);
  std::vector<std::string> backups;
  for (const route& r : a.routes) {
    std::optional<std::string> p = routePath(r, scope);
    if (!p) continue;
    any = true;
    const size_t changesBefore = plan.changes.size();
    switch (r.how) {
      case shape::kHooks:
        uninstallSettings(a, *p, false, opts, plan);
        break;
      case shape::kHooksDir:
        for (const std::string& n : jsonFilesIn(*p)) uninstallSettings(a, *p + "/" + n, n == kHooksDirFile, opts, plan);
        break;
      case shape::kExtension:
        uninstallFiles(a, *p, true, opts, plan);
        break;
      case shape::kPluginDir:
        uninstallFiles(a, *p, false, opts, plan);
        break;
      case shape::kPluginList:
        uninstallList(a, *p, opts, plan);
        break;
    }
    settingsBackups(r.how, *p, backups);
    // The folders install made for a route it changed, up to HOME or the project.
    if (plan.changes.size() == changesBefore) continue;
    const bool file = r.how == shape::kHooks || r.how == shape::kPluginList || r.how == shape::kExtension;
    for (std::string d = file ? folderOf(*p) : *p; d.size() > root.size() && d.starts_with(root + "/"); d = folderOf(d))
      plan.madeDirs.push_back(d);
  }
  if (!any) {
    plan.outOfScope = true;
    plan.said.push_back(scope.project ? "has no project settings" : "has no user settings");
    return plan;
  }
  std::sort(plan.madeDirs.begin(), plan.madeDirs.end(),
            [](const std::string& x, const std::string& y) { return x.size() > y.size(); });
  plan.madeDirs.erase(std::unique(plan.madeDirs.begin(), plan.madeDirs.end()), plan.madeDirs.end());
  for (const std::string& b : backups) {
    plan.said.push_back("your copy from before install is kept as " + b + " (remove it when you no longer need it)");
  }
  if (std::string p = pluginEnabledIn(a, scope); !p.empty()) {
    plan.said.push_back("the plugin " + std::string(a.pluginId) + " stays enabled in " + p +
                        " (" + std::string(a.name) + "'s own: /plugin disable " + std::string(a.pluginId) + " turns it off)");
  }
  if (plan.said.size() == backups.size() && plan.errors.empty()) plan.said.insert(plan.said.begin(), "nothing registered");
  return plan;
}

}  // namespace quarvo
