#include "ranges.h"

#include <cstring>
#include <limits>

namespace quarvo {

namespace {

// Number of line-feed bytes in `s`.
int64_t lineFeeds(std::string_view s) {
  if (s.empty()) return 0;
  int64_t feeds = 0;
  const char* at = s.data();
  const char* end = at + s.size();
  while (const void* lf = std::memchr(at, '\n', size_t(end - at))) {
    ++feeds;
    at = static_cast<const char*>(lf) + 1;
  }
  return feeds;
}

// The next line number; a line number cannot pass the largest count.
int64_t nextLine(int64_t line) {
  return line == std::numeric_limits<int64_t>::max() ? line : line + 1;
}

}  // namespace

int64_t countLines(std::string_view text) {
  if (text.empty()) return 0;
  return lineFeeds(text) + (text.back() == '\n' ? 0 : 1);
}

int64_t countLines(const json::Str& text) {
  int64_t feeds = 0;
  char last = '\n';  // an empty text has no unterminated last line
  text.forEachPiece([&](std::string_view piece) {
    feeds += lineFeeds(piece);
    if (!piece.empty()) last = piece.back();
  });
  return feeds + (last == '\n' ? 0 : 1);
}

std::vector<rangePair> changedRanges(const std::vector<hunk>& hunks) {
  // A hunk of n lines holds at most (n + 1) / 2 runs, as each run but the last
  // is closed by a context line. Reserving that bound up front spares a large
  // patch the copies of a growing list; pages never written cost nothing.
  size_t most = 0;
  for (const hunk& h : hunks) most += (h.Lines.size() + 1) / 2;
  std::vector<rangePair> ranges;
  ranges.reserve(most);
  for (const hunk& h : hunks) {
    int64_t cursor = h.NewStart < 1 ? 1 : h.NewStart;  // new-file number of the next line
    bool open = false;
    rangePair run{};
    for (unsigned char marker : h.Lines) {
      switch (marker) {
        case '+':
          if (!open) {
            run = {cursor, 0};
            open = true;
          }
          ++run[1];
          cursor = nextLine(cursor);
          break;
        case '-':
          if (!open) {
            run = {cursor, 0};
            open = true;
          }
          break;
        case '\\':  // a note such as "\ No newline at end of file"
          break;
        default:  // context, an empty line included
          if (open) {
            ranges.push_back(run);
            open = false;
          }
          cursor = nextLine(cursor);
          break;
      }
    }
    if (open) ranges.push_back(run);
  }
  return ranges;
}

}  // namespace quarvo
