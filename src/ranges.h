// The changed-range rule: the runs of added lines of a file after an edit,
// from the hunks of a patch, and the line count of a new file's text.
#ifndef QUARVO_RANGES_H_
#define QUARVO_RANGES_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "encode.h"
#include "json.h"

namespace quarvo {

// One patch hunk. Of each line only its marker is kept, the first byte of the
// decoded text (0 for an empty line): it is all that the changed ranges
// depend on, and a patch may hold hundreds of thousands of lines.
struct hunk {
  int64_t NewStart = 0;              // newStart
  std::vector<unsigned char> Lines;  // lines: the marker of each
};

// Line feeds in `text`, plus one when its last byte is not a line feed; 0 when empty.
int64_t countLines(std::string_view text);
int64_t countLines(const json::Str& text);

// The runs of changed lines of the new file, in the order of the hunks' lines.
std::vector<rangePair> changedRanges(const std::vector<hunk>& hunks);

}  // namespace quarvo

#endif  // QUARVO_RANGES_H_
