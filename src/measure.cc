#include "measure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "ranges.h"
#include "sys.h"

namespace quarvo {

std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t lf = text.find('\n', at);
    size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

namespace {

// A shortest edit script from `a` to `b`, as one marker a line: ' ' for a
// line both keep, '-' for one removed from `a`, '+' for one added from `b`;
// nothing when it takes more than `most` lines removed and added. Myers'
// greedy search of the edit graph, which compares about |a| + |b| lines for
// each unit of the distance it reaches, keeping each round's furthest points
// (the distance squared in all) to trace the script back.
std::optional<std::vector<unsigned char>> editScript(const std::vector<std::string_view>& a,
                                                     const std::vector<std::string_view>& b,
                                                     long most) {
  const long n = long(a.size()), m = long(b.size());
  const long dMax = std::min(most, n + m);
  // Round d's furthest x on diagonal k (-d <= k <= d) is at trace[d*d + k + d].
  std::vector<int32_t> trace;
  std::vector<long> v(size_t(2 * dMax + 3), 0);
  const long off = dMax + 1;
  long found = -1;
  for (long d = 0; d <= dMax && found < 0; ++d) {
    for (long k = -d; k <= d; k += 2) {
      long x = (k == -d || (k != d && v[size_t(off + k - 1)] < v[size_t(off + k + 1)]))
                   ? v[size_t(off + k + 1)]
                   : v[size_t(off + k - 1)] + 1;
      long y = x - k;
      while (x < n && y < m && a[size_t(x)] == b[size_t(y)]) ++x, ++y;
      v[size_t(off + k)] = x;
      if (x >= n && y >= m) found = d;
    }
    for (long k = -d; k <= d; ++k) trace.push_back(int32_t(v[size_t(off + k)]));
  }
  if (found < 0) return std::nullopt;

  std::vector<unsigned char> script;
  script.reserve(size_t(std::max(n, m) + found));
  long x = n, y = m;
  for (long d = found; d > 0; --d) {
    const auto at = [&](long k) { return long(trace[size_t((d - 1) * (d - 1) + k + d - 1)]); };
    const long k = x - y;
    const bool down = k == -d || (k != d && at(k - 1) < at(k + 1));  // a line of `b` added
    const long pk = down ? k + 1 : k - 1;
    const long px = at(pk), py = px - pk;
    const long sx = down ? px : px + 1;  // where this round's diagonal run began
    while (x > sx) script.push_back(' '), --x, --y;
    script.push_back(down ? '+' : '-');
    x = px;
    y = py;
  }
  while (x > 0) script.push_back(' '), --x;
  std::reverse(script.begin(), script.end());
  return script;
}

}  // namespace

std::optional<baseJob> readEditedFile(const char* path) {
  sys::Fd fd(sys::retry([&] { return ::open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
  if (!fd.ok()) {
    if (errno == ENOENT) return baseJob{std::string(kHeadAbsent), {}};
    return std::nullopt;
  }
  struct stat st;
  if (sys::retry([&] { return ::fstat(fd.get(), &st); }) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  if (uintmax_t(st.st_size) > kMaxBaseContent) return baseJob{std::string(kHeadNone), {}};
  // A file that grows meanwhile is read on, up to one byte past the limit.
  std::string content;
  if (!sys::readUpTo(fd.get(), size_t(st.st_size), kMaxBaseContent, &content)) return std::nullopt;
  if (content.size() > kMaxBaseContent) return baseJob{std::string(kHeadNone), {}};  // grew meanwhile
  return baseJob{std::string(kHeadContent), std::move(content)};
}

std::vector<rangePair> diffRanges(std::string_view before, std::string_view after) {
  const std::vector<std::string_view> a = linesOf(before), b = linesOf(after);
  // The lines both ends share need no diff.
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
    ++tail;
  const size_t na = a.size() - head - tail, nb = b.size() - head - tail;
  if (na == 0 && nb == 0) return {};
  hunk h;
  h.NewStart = int64_t(head) + 1;
  std::vector<std::string_view> ma(a.begin() + long(head), a.end() - long(tail));
  std::vector<std::string_view> mb(b.begin() + long(head), b.end() - long(tail));
  const long most = long(std::min(kMaxDistance, kDiffBudget / (na + nb)));
  if (std::optional<std::vector<unsigned char>> script = editScript(ma, mb, most)) {
    h.Lines = std::move(*script);
  } else {
    // Too dear to work out: every line between the first change and the last.
    h.Lines.assign(na, '-');
    h.Lines.insert(h.Lines.end(), nb, '+');
  }
  return changedRanges({h});
}

void measureBefore(int stateDir, std::string_view session, const std::string& filePath) {
  std::optional<baseJob> now = readEditedFile(filePath.c_str());
  if (!now) return;
  writeBase(stateDir, session, filePath, *now);
  writePending(stateDir, session, filePath, *now);
}

void measureAfter(int stateDir, payload& p, const measuredFile& f) {
  if (f.ranges) p.R = *f.ranges;
  std::optional<baseJob> before = takePending(stateDir, p.S, p.F);
  if (!before) {
    p.N = baseKept(stateDir, p.S, p.F);
    return;
  }
  // A baseline that could not be stored before the edit is stored now.
  p.N = writeBase(stateDir, p.S, p.F, *before);
  if (f.whole) p.K = before->head == kHeadAbsent ? "create" : "update";
  if (f.ranges) return;
  std::optional<baseJob> after = readEditedFile(p.F.c_str());
  if (!after) return;
  // A file there before and gone after it was deleted (or moved away): every
  // line removed, so its one run is the empty one at line 1.
  if (after->head == kHeadAbsent && before->head != kHeadAbsent) p.K = "delete";
  if (before->head == kHeadNone || after->head == kHeadNone) return;
  p.R = diffRanges(before->content, after->content);
}

}  // namespace quarvo
