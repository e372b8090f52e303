#include "agents/unidiff.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace quarvo {

namespace {

// Bytes of a hunk header kept for parsing: "@@ -a,b +c,d @@" with four 19-digit
// numbers is 87 bytes; whatever follows the closing "@@" is not needed.
constexpr size_t kMaxHeader = 128;

// Reads a decimal number of at least one digit at s[*i] into *value; false
// when there is none or it passes the signed 64-bit range.
bool number(std::string_view s, size_t* i, int64_t* value) {
  const size_t start = *i;
  int64_t v = 0;
  while (*i < s.size() && s[*i] >= '0' && s[*i] <= '9') {
    if (__builtin_mul_overflow(v, int64_t{10}, &v) || __builtin_add_overflow(v, s[*i] - '0', &v))
      return false;
    ++*i;
  }
  *value = v;
  return *i > start;
}

// "N" or "N,M" at s[*i]; the start N in *start.
bool lineRange(std::string_view s, size_t* i, int64_t* start) {
  if (!number(s, i, start)) return false;
  if (*i < s.size() && s[*i] == ',') {
    ++*i;
    int64_t count;
    return number(s, i, &count);
  }
  return true;
}

bool literal(std::string_view s, size_t* i, std::string_view text) {
  if (s.substr(*i, text.size()) != text) return false;
  *i += text.size();
  return true;
}

// The new file's start line c of a hunk header "@@ -a[,b] +c[,d] @@...", or
// nothing when `line` is not one.
std::optional<int64_t> hunkStart(std::string_view line) {
  size_t i = 0;
  int64_t oldStart, newStart;
  if (literal(line, &i, "@@ -") && lineRange(line, &i, &oldStart) && literal(line, &i, " +") &&
      lineRange(line, &i, &newStart) && literal(line, &i, " @@"))
    return newStart;
  return std::nullopt;
}

// Splits a diff into lines as its decoded pieces come, keeping the first byte
// of each line and the whole of lines that begin with "@".
class diffReader {
 public:
  void feed(std::string_view piece) {
    size_t i = 0;
    while (i < piece.size() && !bad_) {
      if (inAt_) {
        const void* lf = std::memchr(piece.data() + i, '\n', piece.size() - i);
        const size_t end = lf ? size_t(static_cast<const char*>(lf) - piece.data()) : piece.size();
        atLine_.append(piece.data() + i, std::min(end - i, kMaxHeader - atLine_.size()));
        if (!lf) return;
        endAtLine();
        i = end + 1;
        continue;
      }
      if (lineStart_) {
        const unsigned char c = piece[i];
        lineStart_ = false;
        if (c == '@') {
          inAt_ = true;
          atLine_.clear();
          continue;
        }
        mark(c == '\n' ? 0 : c);
      }
      const void* lf = std::memchr(piece.data() + i, '\n', piece.size() - i);
      if (!lf) return;
      i = size_t(static_cast<const char*>(lf) - piece.data()) + 1;
      lineStart_ = true;
    }
  }

  std::optional<std::vector<hunk>> finish() {
    if (inAt_) endAtLine();  // a last line without a line feed
    if (bad_) return std::nullopt;
    return std::move(hunks_);
  }

 private:
  void mark(unsigned char marker) {
    if (!hunks_.empty()) hunks_.back().Lines.push_back(marker);
  }

  void endAtLine() {
    inAt_ = false;
    lineStart_ = true;
    if (atLine_.size() < 2 || atLine_[1] != '@') return mark('@');  // "@..." is no header
    std::optional<int64_t> start = hunkStart(atLine_);
    if (!start) {
      bad_ = true;
      return;
    }
    hunks_.emplace_back();
    hunks_.back().NewStart = *start;
  }

  std::vector<hunk> hunks_;
  std::string atLine_;
  bool lineStart_ = true;
  bool inAt_ = false;
  bool bad_ = false;
};

}  // namespace

std::optional<std::vector<hunk>> diffHunks(const json::Str& diff) {
  diffReader reader;
  diff.forEachPiece([&](std::string_view piece) { reader.feed(piece); });
  return reader.finish();
}

}  // namespace quarvo
