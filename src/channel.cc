/*
 * Decides whether a hook run sends anything and with which key, starting from the state directory
 * under HOME. openChannel opens that directory once, consults the link only for an allowed
 * TERM_PROGRAM, and otherwise falls back to the settings file's `always` line; a run that does
 * neither gets no channel. The channel keeps the directory descriptor and reads link.key lazily
 * through key(). Settings text is parsed line by line, with Unicode white space trimmed from both
 * ends of each line, key and value.
 */
#include "channel.h"

#include <cstring>

#include "link_unix.h"
#include "utf8.h"

namespace quarvo {

// An empty value means TERM_PROGRAM is unset, and that also consults the link.
bool terminalAllowed(std::string_view termProgram) {
  return termProgram.empty() || termProgram == "tmux" || termProgram == "Quarvo" ||
         termProgram == "screen";
}

bool serverMode(int stateDir) {
  std::string conf;
  // The read refuses a symbolic link at hook.conf, so a linked settings file never turns `always`
  // on.
  return sys::readFileAt(stateDir, "hook.conf", kMaxConf, sys::links::kRefuse, &conf) &&
         alwaysOn(conf);
}

namespace {

// Characters with the Unicode White_Space property.
bool whiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trimSpace(std::string_view s) {
  char32_t cp;
  while (!s.empty()) {
    size_t n = utf8::decode(s, 0, &cp);
    if (n == 0 || !whiteSpace(cp)) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Step back to the start of the last character (at most 3 continuation bytes).
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    size_t n = utf8::decode(s, start, &cp);
    // Trimming stops at a malformed tail or a character that does not end exactly at the end. For
    // example, "a" followed by 0xC2 0xA0: start steps back from 2 to 1, decodes two bytes ending
    // at size 3, and the no-break space is removed.
    if (n == 0 || start + n != s.size() || !whiteSpace(cp)) break;
    s.remove_suffix(n);
  }
  return s;
}

}  // namespace

bool alwaysOn(std::string_view conf) {
  bool on = false;
  size_t i = 0;
  // `<=` visits a last line without a line feed, and an empty text once. For "always=1", j becomes
  // 8, that line is read, and i becomes 9, which ends the loop.
  while (i <= conf.size()) {
    size_t j = conf.find('\n', i);
    if (j == std::string_view::npos) j = conf.size();
    std::string_view line = trimSpace(conf.substr(i, j - i));
    i = j + 1;
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // A later `always` line overrides an earlier one. The value must be exactly "1" after
    // trimming, so "01" or "true" turns it off.
    if (trimSpace(line.substr(0, eq)) == "always") on = trimSpace(line.substr(eq + 1)) == "1";
  }
  return on;
}

std::optional<linkKey> readKey(int stateDir) {
  std::string bytes;
  // Only a file of exactly kKeySize bytes yields a key.
  if (!sys::readFileAt(stateDir, "link.key", kKeySize, sys::links::kFollow, &bytes) ||
      bytes.size() != kKeySize)
    return std::nullopt;
  linkKey key;
  memcpy(key.data(), bytes.data(), key.size());
  return key;
}

const linkKey* channel::key() {
  // keyRead_ is set even when unlinked or when the read fails, so the file is read at most once
  // per channel.
  if (!keyRead_ && linked_) key_ = readKey(state_.get());
  keyRead_ = true;
  return key_ ? &*key_ : nullptr;
}

std::optional<channel> openChannel(const env& e) {
  std::optional<std::string> home = e.HomeDir();
  if (!home || home->empty()) return std::nullopt;
  // Without the state directory there is neither a link nor a settings file.
  sys::Fd state(sys::openDirPath(sys::joinPath(*home, ".quarvo").c_str()));
  if (!state.ok()) return std::nullopt;
  // The short-circuit probes the link only for a consulted terminal.
  const bool linked = terminalAllowed(e.Getenv("TERM_PROGRAM")) && linkListening(state.get());
  if (!linked && !serverMode(state.get())) return std::nullopt;
  return channel(std::move(state), linked);
}

}  // namespace quarvo
