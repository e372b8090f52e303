// Fuzzes the line diff that measures an edit from the file itself.
//
// The input is split at its first 0 byte into the file before and after the
// edit (lines of a small alphabet, so that lines repeat and match). The
// changed ranges must be sorted, disjoint, within the new file, and the lines
// outside them must be a subsequence of the old file, which makes them a
// common subsequence; its length must be that of the longest common
// subsequence, worked out here by plain dynamic programming, so the diff is
// minimal. A 0 byte missing: the input is both files.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "measure.h"

namespace {

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t lf = text.find('\n', at);
    size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

size_t lcsLength(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  std::vector<size_t> row(b.size() + 1, 0), next(b.size() + 1, 0);
  for (size_t i = a.size(); i-- > 0;) {
    for (size_t j = b.size(); j-- > 0;) next[j] = a[i] == b[j] ? row[j + 1] + 1 : std::max(row[j], next[j + 1]);
    std::swap(row, next);
  }
  return row[0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t cut = in.find('\0');
  const std::string_view before = in.substr(0, cut);
  const std::string_view after = cut == std::string_view::npos ? in : in.substr(cut + 1);
  const std::vector<std::string_view> a = lines(before), b = lines(after);

  const std::vector<quarvo::rangePair> ranges = quarvo::diffRanges(before, after);
  std::vector<bool> added(b.size(), false);
  int64_t end = 0;  // the line after the previous run
  for (const quarvo::rangePair& r : ranges) {
    FUZZ_CHECK(r[0] >= 1 && r[1] >= 0);
    FUZZ_CHECK(r[0] >= end);
    FUZZ_CHECK(r[0] + r[1] - 1 <= int64_t(b.size()));
    FUZZ_CHECK(r[0] <= int64_t(b.size()) + 1);
    for (int64_t k = r[0]; k < r[0] + r[1]; ++k) added[size_t(k - 1)] = true;
    end = r[0] + r[1];
  }
  FUZZ_CHECK(ranges.empty() == (before == after));
  // The lines kept stand in the old file in the same order.
  size_t i = 0, kept = 0;
  for (size_t j = 0; j < b.size(); ++j) {
    if (added[j]) continue;
    while (i < a.size() && a[i] != b[j]) ++i;
    FUZZ_CHECK(i < a.size());
    ++i;
    ++kept;
  }
  // Within the budget the diff is minimal: as many lines kept as can be.
  if (a.size() * b.size() <= 1 << 20) FUZZ_CHECK(kept == lcsLength(a, b));
  return 0;
}
