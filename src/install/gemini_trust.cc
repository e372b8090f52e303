/*
 * Decides Gemini CLI's trust in a folder, with its variable and file names fixed.
 * GEMINI_RESTRICTED_MODE or GEMINI_CLI_TRUST_WORKSPACE decide first. Next comes a literal false at
 * security.folderTrust.enabled in .gemini/settings.json, found below the home or GEMINI_CLI_HOME.
 * Last comes the longest-keyed rule in trustedFolders.json (or GEMINI_CLI_TRUSTED_FOLDERS_PATH)
 * that covers the resolved folder. Anything thrown becomes kUnknown.
 */
#include "install/gemini_trust.h"

#include <stdlib.h>

#include "install/files.h"
#include "install/json_text.h"
#include "sys.h"

namespace quarvo {

namespace {

// The file's JSON object; nothing when it is missing, unreadable or not an object.
std::optional<orderedJson> readObject(const std::string& path, bool& unreadable) {
  fileState st;
  orderedJson doc;
  // A read error or a parse failure sets unreadable; a missing file only returns nothing.
  if (readState(path, st) || (st.exists && parseJsonText(st.text, doc))) {
    unreadable = true;
    return std::nullopt;
  }
  if (!st.exists || !doc.is_object()) return std::nullopt;
  return doc;
}

// `path` with its links resolved, or as it is when it cannot be.
std::string realOf(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (r == nullptr) return sys::cleanPath(path);
  std::string out(r);
  ::free(r);
  return out;
}

bool within(const std::string& dir, const std::string& path) {
  // "/a/b" covers itself and "/a/b/c" but not "/a/bc".
  return path == dir || (path.starts_with(dir) && (dir.ends_with("/") || path[dir.size()] == '/'));
}

}  // namespace

folderTrust geminiFolderTrust(const env& e, const std::string& home, const std::string& dir) {
  const std::string trustVar = e.Getenv("GEMINI_CLI_TRUST_WORKSPACE");
  // Restriction or an explicit false wins over any trust setting.
  if (e.Getenv("GEMINI_RESTRICTED_MODE") == "true" || trustVar == "false")
    return {trustState::kUntrusted, "the environment (GEMINI_RESTRICTED_MODE or GEMINI_CLI_TRUST_WORKSPACE)"};
  if (trustVar == "true") return {trustState::kTrusted, "GEMINI_CLI_TRUST_WORKSPACE=true"};
  try {
    const std::string cliHome = e.Getenv("GEMINI_CLI_HOME");
    const std::string gemini = sys::joinPath(cliHome.empty() ? home : cliHome, ".gemini");
    bool unreadable = false;
    const std::string settingsPath = gemini + "/settings.json";
    if (std::optional<orderedJson> s = readObject(settingsPath, unreadable)) {
      const orderedJson* v = &*s;
      for (const char* key : {"security", "folderTrust", "enabled"}) {
        v = v->is_object() && v->contains(key) ? &(*v)[key] : nullptr;
        if (v == nullptr) break;
      }
      // Only the boolean false turns folder trust off; anything else falls through to the rules.
      if (v != nullptr && *v == false) return {trustState::kTrusted, settingsPath + " turns folder trust off"};
    }
    std::string rules = e.Getenv("GEMINI_CLI_TRUSTED_FOLDERS_PATH");
    if (rules.empty()) rules = gemini + "/trustedFolders.json";
    // Reset so the settings read cannot mark the rules file unreadable.
    unreadable = false;
    std::optional<orderedJson> doc = readObject(rules, unreadable);
    if (unreadable) return {trustState::kUnknown, rules + " could not be read as JSON"};
    // The folder and each rule's folder both pass through realOf, so links on either side compare
    // by where they end.
    const std::string here = realOf(dir);
    size_t longest = 0;
    std::string level, rulePath;
    if (doc) {
      for (const auto& [path, value] : doc->items()) {
        if (!value.is_string() || path.empty()) continue;
        const std::string& l = value.get_ref<const std::string&>();
        if (l != "TRUST_FOLDER" && l != "TRUST_PARENT" && l != "DO_NOT_TRUST") continue;
        // A "/w/p" TRUST_PARENT rule covers "/w" and everything below it.
        const std::string effective = l == "TRUST_PARENT" ? folderOf(path) : path;
        // The longest key as written wins; a later key of equal length does not replace an earlier
        // one.
        if (!within(realOf(effective), here) || path.size() <= longest) continue;
        longest = path.size();
        level = l;
        rulePath = path;
      }
    }
    // No covering rule means Gemini CLI will ask when started in this folder.
    if (level.empty()) return {trustState::kUnasked, rules + " has no rule for it"};
    const std::string why = rules + ": " + rulePath + " " + level;
    return {level == "DO_NOT_TRUST" ? trustState::kUntrusted : trustState::kTrusted, why};
  } catch (...) {
    return {trustState::kUnknown, "its files could not be read"};
  }
}

}  // namespace quarvo
