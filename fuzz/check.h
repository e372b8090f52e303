// Property checks shared by the fuzz targets. A violated property prints what
// failed and aborts, which libFuzzer reports as a crash with its input saved.
#ifndef QUARVO_FUZZ_CHECK_H_
#define QUARVO_FUZZ_CHECK_H_

#include <string>
#include <string_view>

#include "json.h"

#define FUZZ_CHECK(cond)                                               \
  do {                                                                 \
    if (!(cond)) fuzzcheck::violated(#cond, __FILE__, __LINE__);      \
  } while (0)

namespace fuzzcheck {

[[noreturn]] void violated(const char* what, const char* file, int line);

// Every way of reading the decoded text `s` agrees: str(), size(), appendTo,
// forEachPiece, front(), operator==; the text is valid UTF-8 and equals the
// reference decoding of its body, and `*expected` when given.
void text(const json::Str& s, const std::string* expected = nullptr);

// A raw member taken from `doc`: empty, or a well-formed JSON value lying in
// `doc`, with no white space around it.
void raw(std::string_view r, std::string_view doc);

}  // namespace fuzzcheck

#endif  // QUARVO_FUZZ_CHECK_H_
