// Fuzzes the translations of the agents whose edits are measured from the
// file itself, Copilot CLI and opencode, and the files a patch names.
//
// The first byte chooses: an event for each translation, or the rest read as
// a patch. Every payload must be a well-formed beginning (version 1, a
// session, a known event code), every measured file an absolute path named
// once, and a patch's files must be the paths on its file lines, those given
// whole on an added file's or a moved file's line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "applypatch.h"
#include "check.h"
#include "copilot.h"
#include "opencode.h"
#include "util/text.h"

namespace {

void checkInvariants(const quarvo::translation& t) {
  if (!t.p) {
    FUZZ_CHECK(t.files.empty());
    return;
  }
  const quarvo::payload& p = *t.p;
  FUZZ_CHECK(p.V == 1);
  FUZZ_CHECK(!p.S.empty());
  FUZZ_CHECK(p.N.empty() && p.R.empty() && p.K.empty() && p.F.empty());
  static constexpr std::string_view kCodes[] = {"open", "start", "stop", "substop", "close", "pre", "edit"};
  if (t.measure == quarvo::measureAction::kNone) {
    FUZZ_CHECK(std::find(std::begin(kCodes), std::end(kCodes), p.E) != std::end(kCodes));
    FUZZ_CHECK(p.E != "pre" && p.E != "edit");
    FUZZ_CHECK(t.files.empty() && !t.job);
    FUZZ_CHECK(p.B.has_value() == (p.E == "stop"));
    return;
  }
  FUZZ_CHECK(!t.files.empty());
  FUZZ_CHECK(p.E == (t.measure == quarvo::measureAction::kBefore  ? "pre"
                     : t.measure == quarvo::measureAction::kAfter ? "edit"
                                                                   : ""));
  for (size_t i = 0; i < t.files.size(); ++i) {
    FUZZ_CHECK(!t.files[i].path.empty() && t.files[i].path[0] == '/');
    for (size_t j = 0; j < i; ++j) FUZZ_CHECK(t.files[i].path != t.files[j].path);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      checkInvariants(quarvo::buildCopilotPayload(rest));
      break;
    case 1:
      checkInvariants(quarvo::buildOpencodePayload(rest));
      break;
    default: {
      // The patch as a JSON string of its bytes, escaped where they must be.
      const std::string doc = testutil::jsonQuoted(rest);
      json::Reader r(doc);
      json::Str patch;
      r.text(patch);
      const std::string text = patch.str();
      for (const quarvo::measuredFile& f : quarvo::patchFiles(patch)) {
        FUZZ_CHECK(!f.path.empty());
        FUZZ_CHECK(text.find(": " + f.path) != std::string::npos);
        FUZZ_CHECK(!f.whole || text.find("*** Add File: " + f.path) != std::string::npos ||
                   text.find("*** Move to: " + f.path) != std::string::npos);
      }
    }
  }
  return 0;
}
