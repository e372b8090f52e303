// Text helpers with no dependency, for the tests and the fuzz targets alike:
// hex digits, JSON string literals, replacements in expectation tables.
#ifndef QUARVO_TESTS_UTIL_TEXT_H_
#define QUARVO_TESTS_UTIL_TEXT_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testutil {

// Lowercase hex digits of `bytes`.
inline std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// `s` as a JSON string literal, quotes included: '"' and '\\' escaped, control
// characters as \b \t \n \f \r or \u00XX; every other byte as it stands.
inline std::string jsonQuoted(std::string_view s) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kDigits[c >> 4];
          out += kDigits[c & 15];
        } else {
          out += char(c);
        }
    }
  }
  return out + "\"";
}

// `s` with every occurrence of each `from` replaced by its `to`, such as the
// long ids of recorded sessions by short names in a table of expectations.
inline std::string replaceAll(std::string s, const std::vector<std::pair<std::string, std::string>>& fromTo) {
  for (const auto& [from, to] : fromTo) {
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  }
  return s;
}

}  // namespace testutil

#endif  // QUARVO_TESTS_UTIL_TEXT_H_
