// Reading a unified diff ("---"/"+++" header, "@@ -a,b +c,d @@" hunks) into
// the hunks that the changed-range rule takes.
#ifndef QUARVO_AGENTS_UNIDIFF_H_
#define QUARVO_AGENTS_UNIDIFF_H_

#include <optional>
#include <vector>

#include "json.h"
#include "ranges.h"

namespace quarvo {

// The hunks of unified diff `diff`: each "@@ -a,b +c,d @@" line starts one at
// new line c, and each following line adds its first byte as a marker (0 for
// an empty line). Lines before the first hunk (the "---"/"+++" header) are
// skipped. Nothing when a line starting with "@@" is not a well-formed header
// within its first 128 bytes (text after the closing "@@" may run on).
std::optional<std::vector<hunk>> diffHunks(const json::Str& diff);

}  // namespace quarvo

#endif  // QUARVO_AGENTS_UNIDIFF_H_
