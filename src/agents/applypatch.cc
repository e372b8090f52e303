#include "agents/applypatch.h"

#include <string>
#include <string_view>

namespace quarvo {

namespace {

// The lines that name a file; the first two bring a whole file (an added
// one, and the new name of one moved).
constexpr std::string_view kPatchFileLines[] = {"*** Add File: ", "*** Move to: ", "*** Update File: ",
                                                 "*** Delete File: "};

}  // namespace

std::vector<measuredFile> patchFiles(const json::Str& patch) {
  const std::string text = patch.str();
  std::vector<measuredFile> files;
  size_t at = 0;
  while (at < text.size()) {
    size_t lf = text.find('\n', at);
    if (lf == std::string::npos) lf = text.size();
    std::string_view line(text.data() + at, lf - at);
    at = lf + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    for (std::string_view lead : kPatchFileLines) {
      if (!line.starts_with(lead)) continue;
      if (line.size() == lead.size()) continue;  // no path
      measuredFile f{std::string(line.substr(lead.size())), lead == kPatchFileLines[0] || lead == kPatchFileLines[1], std::nullopt};
      bool seen = false;
      for (measuredFile& g : files) {
        if (g.path != f.path) continue;
        seen = true;
        g.whole = g.whole || f.whole;
      }
      if (!seen) files.push_back(std::move(f));
    }
  }
  return files;
}

}  // namespace quarvo
