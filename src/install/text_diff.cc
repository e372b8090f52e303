#include "install/text_diff.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "measure.h"

namespace quarvo {

namespace {

constexpr size_t kContext = 3;
constexpr size_t kMaxCells = 20000000;

// One line of the edit script: ' ' kept, '-' removed, '+' added.
struct step {
  char op;
  size_t a, b;  // the line's index in before (for ' ' and '-') and after (for ' ' and '+')
};

std::vector<step> script(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  std::vector<step> out;
  // Lines equal at both ends need no table.
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  for (size_t i = 0; i < head; ++i) out.push_back({' ', i, i});
  const size_t n = a.size() - head - tail, m = b.size() - head - tail;
  if ((n + 1) * (m + 1) > kMaxCells) {
    for (size_t i = 0; i < n; ++i) out.push_back({'-', head + i, 0});
    for (size_t j = 0; j < m; ++j) out.push_back({'+', 0, head + j});
  } else {
    // The longest common subsequence, as lengths of the suffixes.
    std::vector<uint32_t> len((n + 1) * (m + 1), 0);
    auto at = [&](size_t i, size_t j) -> uint32_t& { return len[i * (m + 1) + j]; };
    for (size_t i = n; i-- > 0;) {
      for (size_t j = m; j-- > 0;) {
        at(i, j) = a[head + i] == b[head + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
      }
    }
    size_t i = 0, j = 0;
    while (i < n || j < m) {
      if (i < n && j < m && a[head + i] == b[head + j]) {
        out.push_back({' ', head + i++, head + j++});
      } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
        out.push_back({'-', head + i++, 0});  // removals before additions, as diff writes them
      } else {
        out.push_back({'+', 0, head + j++});
      }
    }
  }
  for (size_t k = 0; k < tail; ++k) out.push_back({' ', a.size() - tail + k, b.size() - tail + k});
  return out;
}

void appendLine(std::string& out, char op, std::string_view line) {
  out += op;
  out += line;
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

std::string range(size_t start, size_t count) {
  // diff writes an empty range as the line before it.
  std::string s = std::to_string(count == 0 ? start : start + 1);
  if (count != 1) s += "," + std::to_string(count);
  return s;
}

}  // namespace

std::string unifiedDiff(std::string_view before, std::string_view after, std::string_view fromName,
                        std::string_view toName) {
  if (before == after) return {};
  const std::vector<std::string_view> a = linesOf(before), b = linesOf(after);
  const std::vector<step> s = script(a, b);
  std::string out = "--- " + std::string(fromName) + "\n+++ " + std::string(toName) + "\n";
  size_t k = 0;
  while (k < s.size()) {
    // The next change, and the hunk around it: changes closer than twice the
    // context share one hunk.
    while (k < s.size() && s[k].op == ' ') ++k;
    if (k == s.size()) break;
    size_t start = k >= kContext ? k - kContext : 0;
    size_t end = k;
    size_t kept = 0;
    for (size_t x = k; x < s.size(); ++x) {
      if (s[x].op == ' ') {
        if (++kept > 2 * kContext) break;
      } else {
        kept = 0;
        end = x;
      }
    }
    const size_t stop = std::min(s.size(), end + 1 + kContext);
    size_t aStart = 0, bStart = 0, aCount = 0, bCount = 0;
    bool aSet = false, bSet = false;
    // Where the hunk starts in each text: its first line there, or after the
    // lines before it.
    size_t aBefore = 0, bBefore = 0;
    for (size_t x = 0; x < start; ++x) {
      if (s[x].op != '+') ++aBefore;
      if (s[x].op != '-') ++bBefore;
    }
    for (size_t x = start; x < stop; ++x) {
      if (s[x].op != '+') {
        if (!aSet) aStart = s[x].a, aSet = true;
        ++aCount;
      }
      if (s[x].op != '-') {
        if (!bSet) bStart = s[x].b, bSet = true;
        ++bCount;
      }
    }
    if (!aSet) aStart = aBefore;
    if (!bSet) bStart = bBefore;
    out += "@@ -" + range(aStart, aCount) + " +" + range(bStart, bCount) + " @@\n";
    for (size_t x = start; x < stop; ++x) {
      appendLine(out, s[x].op, s[x].op == '+' ? b[s[x].b] : a[s[x].a]);
    }
    k = stop;
  }
  return out;
}

}  // namespace quarvo
