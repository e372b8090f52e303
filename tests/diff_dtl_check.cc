// The line diff held to dtl (Debian's libdtl-dev, Wu's O(NP) diff): as short
// as dtl's, and keeping only lines of the old file, in order. Built where
// dtl's headers compile (see CMakeLists.txt).
#include <dtl.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "measure.h"

namespace quarvo {
namespace {

// Lines of `text`, each with its line feed.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    size_t end = std::min(text.size(), text.find('\n', at) + 1);
    if (end == 0) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

TEST(DiffRanges, AsShortAsDtlAndKeepingOnlyLinesOfTheOldFile) {
  // Random files over few distinct lines, so that lines repeat and match.
  std::mt19937 rng(7);
  const char* const pool[] = {"a\n", "b\n", "c\n", "d\n", "e"};
  for (int round = 0; round < 3000; ++round) {
    std::string before, after;
    for (int i = int(rng() % 40); i > 0; --i) before += pool[rng() % 4];
    after = before;
    for (int i = int(rng() % 8); i > 0; --i) {
      const size_t at = after.empty() ? 0 : rng() % after.size();
      if (rng() % 2) {
        after.insert(at, pool[rng() % 5]);
      } else if (!after.empty()) {
        after.erase(at, 1);
      }
    }
    const std::vector<std::string> a = linesOf(before), b = linesOf(after);
    dtl::Diff<std::string> reference(a, b);
    reference.onOnlyEditDistance();
    reference.compose();
    const long long common = (long long)(a.size() + b.size()) - reference.getEditDistance();
    const std::vector<rangePair> ranges = diffRanges(before, after);
    // Lines outside the runs must stand in the old file in order, and be as
    // many as the longest common subsequence.
    std::vector<bool> added(b.size());
    for (const rangePair& r : ranges) {
      ASSERT_GE(r[0], 1);
      ASSERT_LE(r[0] + r[1] - 1, int64_t(b.size()));
      for (int64_t k = r[0]; k < r[0] + r[1]; ++k) added[size_t(k - 1)] = true;
    }
    size_t i = 0, kept = 0;
    for (size_t j = 0; j < b.size(); ++j) {
      if (added[j]) continue;
      while (i < a.size() && a[i] != b[j]) ++i;
      ASSERT_LT(i, a.size()) << before << "|" << after;
      ++i;
      ++kept;
    }
    ASSERT_EQ(2 * (long long)kept, common) << before << "|" << after;
  }
}

}  // namespace
}  // namespace quarvo
