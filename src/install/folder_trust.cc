/*
 * Decides whether an agent trusts a folder, using the variables and files named in its
 * folderTrustFiles row. The environment decides first. Next comes a literal false at
 * security.folderTrust.enabled in the agent's settings.json. Last comes the rule in the rules file
 * with the longest key whose folder covers the resolved folder. Anything thrown while reading or
 * walking the JSON becomes kUnknown.
 */
#include "install/folder_trust.h"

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
  // A read error or a parse failure sets unreadable; a missing file does not.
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
  // "/a/b" covers "/a/b/c" but not "/a/bc"; a dir ending in "/" covers anything with that prefix.
  return path == dir || (path.starts_with(dir) && (dir.ends_with("/") || path[dir.size()] == '/'));
}

}  // namespace

folderTrust folderTrustOf(const folderTrustFiles& f, const env& e, const std::string& home, const std::string& dir) {
  const std::string trustVar(f.trustVar), restrictedVar(f.restrictedVar);
  const std::string trust = e.Getenv(trustVar.c_str());
  // Distrust from the environment wins even when the trust variable is also set.
  if (e.Getenv(restrictedVar.c_str()) == "true" || trust == "false")
    return {trustState::kUntrusted, "the environment (" + restrictedVar + " or " + trustVar + ")"};
  if (trust == "true") return {trustState::kTrusted, trustVar + "=true"};
  try {
    const std::string cliHome = e.Getenv(std::string(f.homeVar).c_str());
    const std::string agentDir = sys::joinPath(cliHome.empty() ? home : cliHome, f.dir);
    bool unreadable = false;
    const std::string settingsPath = agentDir + "/settings.json";
    if (std::optional<orderedJson> s = readObject(settingsPath, unreadable)) {
      const orderedJson* v = &*s;
      for (const char* key : {"security", "folderTrust", "enabled"}) {
        v = v->is_object() && v->contains(key) ? &(*v)[key] : nullptr;
        if (v == nullptr) break;
      }
      // Only the boolean false turns trust off; a missing key, another value or an unreadable
      // settings file moves on to the rules.
      if (v != nullptr && *v == false) return {trustState::kTrusted, settingsPath + " turns folder trust off"};
    }
    std::string rules = e.Getenv(std::string(f.rulesVar).c_str());
    if (rules.empty()) rules = agentDir + "/" + std::string(f.rulesFile);
    // Reset so the settings read cannot mark the rules file unreadable.
    unreadable = false;
    std::optional<orderedJson> doc = readObject(rules, unreadable);
    if (unreadable) return {trustState::kUnknown, rules + " could not be read as JSON"};
    const std::string here = realOf(dir);
    size_t longest = 0;
    std::string level, rulePath;
    if (doc) {
      for (const auto& [path, value] : doc->items()) {
        if (!value.is_string() || path.empty()) continue;
        const std::string& l = value.get_ref<const std::string&>();
        if (l != "TRUST_FOLDER" && l != "TRUST_PARENT" && l != "DO_NOT_TRUST") continue;
        // TRUST_PARENT covers the rule's parent folder: a "/w/p" TRUST_PARENT rule covers "/w" and
        // below.
        const std::string effective = l == "TRUST_PARENT" ? folderOf(path) : path;
        // Length is that of the key as written, and a later rule of equal length does not replace
        // an earlier one.
        if (!within(realOf(effective), here) || path.size() <= longest) continue;
        longest = path.size();
        level = l;
        rulePath = path;
      }
    }
    // With no covering rule, the agent will ask when it starts in this folder.
    if (level.empty()) return {trustState::kUnasked, rules + " has no rule for it"};
    const std::string why = rules + ": " + rulePath + " " + level;
    return {level == "DO_NOT_TRUST" ? trustState::kUntrusted : trustState::kTrusted, why};
  } catch (...) {
    return {trustState::kUnknown, "its files could not be read"};
  }
}

}  // namespace quarvo
