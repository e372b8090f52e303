// The files that a patch of the agents' patch tools names.
#include "agents/applypatch.h"

#include <gtest/gtest.h>

#include <string>

namespace quarvo {
namespace {

TEST(ApplyPatch, Files) {
  const struct {
    std::string patch, want;
  } cases[] = {
      {"*** Begin Patch\n*** Add File: /a\n+x\n*** Update File: /b\n@@\n-y\n+z\n*** Delete File: /c\n*** End Patch",
       "/a(whole) /b /c"},
      // CRLF lines, a file named twice, and lines that only look alike.
      {"*** Begin Patch\r\n*** Update File: /b\r\n+*** Add File: /not\r\n*** Add File: /b\r\n*** End Patch\r\n",
       "/b(whole)"},
      {"*** Update File: relative/x\n", "relative/x"},
      // A file moved: the old name loses its lines, the new one is whole.
      {"*** Update File: /old\n*** Move to: /new\n@@\n-a\n+b\n", "/old /new(whole)"},
      {"", ""},
  };
  for (const auto& c : cases) {
    json::Str patch;
    std::string doc = "\"";
    for (char ch : c.patch) doc += ch == '\n' ? std::string("\\n") : ch == '\r' ? std::string("\\r") : std::string(1, ch);
    doc += "\"";
    json::Reader r(doc);
    r.text(patch);
    std::string got;
    for (const measuredFile& f : patchFiles(patch)) got += (got.empty() ? "" : " ") + f.path + (f.whole ? "(whole)" : "");
    EXPECT_EQ(got, c.want) << c.patch;
  }
}

}  // namespace
}  // namespace quarvo
