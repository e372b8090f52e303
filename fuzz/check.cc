/*
 * Implements the shared fuzz properties: violated reports the failed condition and aborts, text
 * cross-checks every accessor of a decoded json::Str against one str() result and the reference
 * decoder, and raw confirms that a raw slice lies inside its document and parses under both
 * validators.
 */
#include "check.h"

#include <cstdio>
#include <cstdlib>

#include "reference.h"

namespace fuzzcheck {

void violated(const char* what, const char* file, int line) {
  std::fprintf(stderr, "property violated at %s:%d: %s\n", file, line, what);
  std::abort();
}

void text(const json::Str& s, const std::string* expected) {
  const std::string str = s.str();
  FUZZ_CHECK(str.size() == s.size());
  FUZZ_CHECK(ref::utf8Valid(str));
  FUZZ_CHECK(str == ref::decodeString(s.raw()));
  if (expected) FUZZ_CHECK(str == *expected);
  if (s.plain()) FUZZ_CHECK(s.raw() == str);
  FUZZ_CHECK(s.empty() == str.empty());
  FUZZ_CHECK(s.front() == (str.empty() ? 0 : static_cast<unsigned char>(str[0])));

  // Starting from "#" proves appendTo appends rather than replaces.
  std::string appended = "#";
  s.appendTo(appended);
  FUZZ_CHECK(appended == "#" + str);
  std::string pieces;
  s.forEachPiece([&](std::string_view piece) { pieces.append(piece); });
  FUZZ_CHECK(pieces == str);

  FUZZ_CHECK(s == str);
  FUZZ_CHECK(!(s == str + "x"));
  if (!str.empty()) {
    FUZZ_CHECK(!(s == std::string_view(str).substr(0, str.size() - 1)));
    // Flipping one bit at the first, middle and last byte catches comparisons that stop early; a
    // 1-byte text tests index 0 three times.
    for (size_t at : {size_t(0), str.size() / 2, str.size() - 1}) {
      std::string changed = str;
      changed[at] = char(changed[at] ^ 0x01);
      FUZZ_CHECK(!(s == changed));
    }
  }
}

void raw(std::string_view r, std::string_view doc) {
  if (r.empty()) return;
  FUZZ_CHECK(r.data() >= doc.data() && r.data() + r.size() <= doc.data() + doc.size());
  FUZZ_CHECK(json::valid(r));
  FUZZ_CHECK(ref::valid(r));
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  FUZZ_CHECK(!space(r.front()) && !space(r.back()));
}

}  // namespace fuzzcheck
