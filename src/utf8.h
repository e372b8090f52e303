// UTF-8 as the program reads and writes it: well-formed sequences only
// (shortest form, no surrogates, nothing above U+10FFFF); every other byte
// stands for U+FFFD.
#ifndef QUARVO_UTF8_H_
#define QUARVO_UTF8_H_

#include <cstddef>
#include <string_view>

namespace utf8 {

// U+FFFD REPLACEMENT CHARACTER, the stand-in for each invalid byte.
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence of two to four bytes at `p` (`avail`
// bytes readable, at least 1), or 0 when the byte at `p` starts none (ASCII
// included).
inline size_t sequence(const unsigned char* p, size_t avail) {
  const unsigned char c = p[0];
  auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  if (c < 0xC2) return 0;  // ASCII, a continuation byte, or an overlong lead
  if (c < 0xE0) return avail >= 2 && cont(p[1]) ? 2 : 0;
  if (c < 0xF0) {
    if (avail < 3) return 0;
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;  // E0: no overlong forms
    const unsigned char hi = c == 0xED ? 0x9F : 0xBF;  // ED: no surrogates
    return p[1] >= lo && p[1] <= hi && cont(p[2]) ? 3 : 0;
  }
  if (c < 0xF5) {
    if (avail < 4) return 0;
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;  // F0: no overlong forms
    const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;  // F4: nothing above U+10FFFF
    return p[1] >= lo && p[1] <= hi && cont(p[2]) && cont(p[3]) ? 4 : 0;
  }
  return 0;
}

// The character at s[i]: its length (0 when s[i] starts no well-formed
// character) and, through `cp`, its code point.
inline size_t decode(std::string_view s, size_t i, char32_t* cp) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  if (p[0] < 0x80) {
    *cp = p[0];
    return 1;
  }
  const size_t len = sequence(p, s.size() - i);
  if (len == 0) return 0;
  char32_t v = p[0] & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) v = v << 6 | (p[k] & 0x3F);
  *cp = v;
  return len;
}

// Writes the UTF-8 form of `cp` (at most U+10FFFF, not a surrogate) to `out`,
// which has room for 4 bytes; returns its length.
inline size_t encode(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = char(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = char(0xC0 | cp >> 6);
    out[1] = char(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = char(0xE0 | cp >> 12);
    out[1] = char(0x80 | (cp >> 6 & 0x3F));
    out[2] = char(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = char(0xF0 | cp >> 18);
  out[1] = char(0x80 | (cp >> 12 & 0x3F));
  out[2] = char(0x80 | (cp >> 6 & 0x3F));
  out[3] = char(0x80 | (cp & 0x3F));
  return 4;
}

}  // namespace utf8

#endif  // QUARVO_UTF8_H_
