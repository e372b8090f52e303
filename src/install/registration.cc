/*
 * Reads each kind of route through which an agent can be registered and tallies the results in a
 * routeHolding. The tally covers how many of the agent's events are registered, where they were
 * found, which of its plugins are enabled, and warnings. readRoute starts one count per event and
 * dispatches on the route's shape to one reader. Settings and plugin-list readers keep their
 * parsed jsonFile in h.files, so the same read can be edited later. routePath turns a route into a
 * path for a scope, and readJsonFile turns a path into a document or an error line.
 */
#include "install/registration.h"

#include <algorithm>

#include "install/hook_files.h"
#include "install/json_text.h"
#include "sys.h"

namespace quarvo {

namespace {

constexpr std::string_view kProgramName = "quarvo-hook";

// The names of the *.json files in `dir`, sorted; none when it cannot be listed.
std::vector<std::string> jsonFilesIn(const std::string& dir) {
  std::vector<std::string> names = sys::listDir(dir);
  // The size check drops a file named just ".json".
  std::erase_if(names, [](const std::string& n) { return n.size() <= 5 || !n.ends_with(".json"); });
  return names;
}

void countAll(routeHolding& h, const std::string& place) {
  // A plugin or plugin file registers the whole set, so each event counts once more.
  for (int& c : h.counts) ++c;
  h.places.push_back(place);
}

// The plugins of `a`'s own, and of the agent whose registration it runs.
std::vector<std::string_view> pluginIdsOf(const agent& a) {
  std::vector<std::string_view> ids;
  if (!a.pluginId.empty()) ids.push_back(a.pluginId);
  if (const agent* host = findAgent(a.runsRegistrationOf); host != nullptr && !host->pluginId.empty())
    ids.push_back(host->pluginId);
  return ids;
}

// What the settings file `f` at `path` registers for `a`.
void readSettings(const agent& a, jsonFile f, const std::string& path, routeHolding& h) {
  if (!f.error.empty()) {
    // A missing file is no warning; an unreadable one is still kept in h.files so that install can
    // report its error.
    if (pathExists(path)) {
      h.warnings.push_back(path + " could not be read as JSON (comments or a syntax error?): its hooks were not checked");
    }
  } else if (f.st.exists) {
    const std::vector<int> counts = countHooks(f.doc, a.command, a.events);
    for (size_t i = 0; i < counts.size(); ++i) h.counts[i] += counts[i];
    if (hasHooks(f.doc, a.command)) h.places.push_back(path);
    // A non-object document leaves `enabled` at end, and the loop breaks at once.
    auto enabled = f.doc.is_object() ? f.doc.find("enabledPlugins") : f.doc.end();
    for (std::string_view id : pluginIdsOf(a)) {
      if (enabled == f.doc.end() || !enabled->is_object()) break;
      auto it = enabled->find(std::string(id));
      // Only the JSON value true counts; false or the string "true" do not.
      if (it == enabled->end() || *it != true) continue;
      h.pluginsEnabled.push_back(id);
      countAll(h, path + " (the plugin " + std::string(id) + " enabled)");
    }
  }
  h.files.push_back(std::move(f));
}

void readExtension(const agent& a, const extensionLayout& x, routeHolding& h) {
  if (!pathExists(h.path)) return;
  // A linked extension keeps only where it came from.
  std::string from = h.path;
  const jsonFile record = readJsonFile(h.path + "/" + std::string(x.installRecord));
  if (record.error.empty() && record.doc.is_object()) {
    auto source = record.doc.find("source");
    // Without a non-empty string source, the hooks are read from the extension's own folder.
    if (source != record.doc.end() && source->is_string() && !source->get_ref<const std::string&>().empty())
      from = source->get<std::string>();
  }
  const jsonFile hooks = readJsonFile(from + "/" + std::string(x.hooksFile));
  // A missing or unparseable hooks file counts nothing.
  if (!hooks.error.empty() || !hooks.st.exists) {
    h.warnings.push_back("the extension in " + h.path + " has no readable " + std::string(x.hooksFile));
    return;
  }
  const std::vector<int> counts = countHooks(hooks.doc, a.command, a.events);
  for (size_t i = 0; i < counts.size(); ++i) h.counts[i] += counts[i];
  if (hasHooks(hooks.doc, a.command)) h.places.push_back(h.path + " (the extension)");
}

void readPluginFile(const agent& a, routeHolding& h) {
  const std::string path = h.path + "/" + fileName(a.shipped);
  fileState st;
  if (readState(path, st) || !st.exists) return;
  // The command as the plugin hands it over, a quoted word: a bare "pi"
  // would be found in any word that holds it.
  const std::string command(a.command);
  // Both the program's name and the quoted command must appear.
  if (st.text.find(kProgramName) != std::string::npos &&
      (st.text.find("'" + command + "'") != std::string::npos ||
       st.text.find("\"" + command + "\"") != std::string::npos))
    countAll(h, path);
}

void readPluginList(const agent& a, routeHolding& h) {
  jsonFile f = readJsonFile(h.path);
  if (f.error.empty() && f.doc.is_object()) {
    auto list = f.doc.find("plugin");
    if (list != f.doc.end() && list->is_array()) {
      for (const orderedJson& e : *list) {
        // Each matching entry counts, so two entries naming the file count twice.
        if (namesOurFile(e, a.shipped)) countAll(h, h.path + " (plugin)");
      }
    }
  }
  h.files.push_back(std::move(f));
}

// Each event's file of ours in a hooks-files folder; another tool's file of
// an event's name keeps that event from us, and is said.
void readHookFiles(const agent& a, routeHolding& h) {
  const std::vector<hookFile> files = hookFilesIn(a, h.path);
  bool any = false;
  // files[i] is taken as event i's file, matching the per-event slots of h.counts.
  for (size_t i = 0; i < files.size(); ++i) {
    const hookFile& f = files[i];
    if (f.kind == hookFileKind::kCurrent || f.kind == hookFileKind::kOurs) {
      ++h.counts[i];
      any = true;
    } else if (f.kind != hookFileKind::kMissing) {
      h.warnings.push_back(f.state.path +
                           (f.kind == hookFileKind::kOther ? " is another tool's hook file: it runs in place of ours for "
                                                           : " " + f.why + ": ours cannot be written there for ") +
                           std::string(f.event));
    }
  }
  if (any) h.places.push_back(h.path);
}

}  // namespace

std::string fileName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::optional<std::string> routePath(const route& r, const installScope& scope) {
  std::string_view p = r.path;
  std::string path;
  // "~/" resolves only in the user scope and "./" only in a project scope: "~/.x/s.json" with home
  // /h gives /h/.x/s.json.
  if (p.starts_with("~/")) {
    if (scope.project) return std::nullopt;
    path = sys::joinPath(scope.home, p.substr(2));
  } else if (p.starts_with("./")) {
    if (!scope.project) return std::nullopt;
    path = sys::joinPath(*scope.project, p.substr(2));
  } else {
    // Any other path form never resolves in either scope.
    return std::nullopt;
  }
  if (!r.dirVar.empty() && scope.e != nullptr) {
    const std::string dir = scope.e->Getenv(std::string(r.dirVar).c_str());
    // A non-empty variable replaces the whole folder and keeps only the file name: set to /d, it
    // gives /d/s.json.
    if (!dir.empty()) path = sys::joinPath(dir, fileName(p));
  }
  return path;
}

installScope scopeOf(const route& r, const std::string& home, const std::string& project, const env& e) {
  installScope s{home, std::nullopt, &e};
  // Only "./" routes get the project; every other route stays in the user scope.
  if (r.path.starts_with("./")) s.project = project;
  return s;
}

jsonFile readJsonFile(const std::string& path) {
  jsonFile f;
  // Every failed read still leaves an empty object as the document.
  f.doc = orderedJson::object();
  if (std::optional<std::string> e = readState(path, f.st)) {
    f.error = path + " " + *e + "; left as it is";
    return f;
  }
  // Set once the bytes are read, even when parsing then fails; uninstall relies on this to skip
  // files that never name the program.
  f.textRead = true;
  orderedJson doc;
  if (std::optional<jsonError> e = parseJsonText(f.st.text, doc)) {
    // The error reads "path:line: words".
    f.error = path + ":" + std::to_string(e->line) + ": " + e->what + "; left as it is";
    return f;
  }
  f.doc = std::move(doc);
  return f;
}

bool namesOurFile(const orderedJson& entry, std::string_view shipped) {
  if (!entry.is_string()) return false;
  const std::string& s = entry.get_ref<const std::string&>();
  const std::string name = fileName(shipped);
  // Matching on "/" plus the name keeps "xpi.ts" from matching "pi.ts".
  return s == name || s.ends_with("/" + name);
}

routeHolding readRoute(const agent& a, const route& r, const std::string& path) {
  routeHolding h;
  h.path = path;
  // Sized to the agent's events before any reader adds to it.
  h.counts.assign(a.events.size(), 0);
  switch (r.how) {
    case shape::kHooks:
      readSettings(a, readJsonFile(path), path, h);
      break;
    case shape::kHooksDir:
      for (const std::string& n : jsonFilesIn(path)) readSettings(a, readJsonFile(path + "/" + n), path + "/" + n, h);
      break;
    case shape::kExtension:
      // An extension route with no layout counts nothing.
      if (r.extension != nullptr) readExtension(a, *r.extension, h);
      break;
    case shape::kPluginDir:
      readPluginFile(a, h);
      break;
    case shape::kPluginList:
      readPluginList(a, h);
      break;
    case shape::kHookFiles:
      readHookFiles(a, h);
      break;
  }
  return h;
}

}  // namespace quarvo
