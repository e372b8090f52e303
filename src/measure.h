// Edits measured from the file itself, for agents that report neither the
// previous content nor a diff: the file is read before the edit (kept as the
// baseline snapshot and as the edit's pending copy) and again after it, and
// the changed lines come from a line diff of the two.
#ifndef QUARVO_MEASURE_H_
#define QUARVO_MEASURE_H_

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "encode.h"
#include "event.h"
#include "snapshots.h"

namespace quarvo {

// The file at the absolute `path` as a snapshot record: its content; absent
// when there is no such file; none when it is over kMaxBaseContent bytes.
// Nothing when it is not a regular file or cannot be read. The open neither
// blocks nor makes the file a controlling terminal.
std::optional<baseJob> readEditedFile(const char* path);

// The lines of `text`, each with its line feed; a last line may lack one.
std::vector<std::string_view> linesOf(std::string_view text);

// The most a diff may cost: the lines left to compare (once the lines both
// ends share are set aside) times the lines removed and added may reach
// kDiffBudget, and the lines removed and added kMaxDistance (its memory grows
// with their square). Beyond either the diff is not worked out.
inline constexpr size_t kDiffBudget = size_t(32) << 20;
inline constexpr size_t kMaxDistance = 2000;

// The runs of added lines of `after` against `before`, in after's numbering,
// from a minimal line diff (Myers' O(ND)); a run of no lines where lines were
// only removed. Beyond the cost bound, one run from the first changed line to
// the last.
std::vector<rangePair> diffRanges(std::string_view before, std::string_view after);

// At an edit of `filePath` about to happen: the file is stored as its
// baseline snapshot unless one is kept since the prompt, and kept as the
// edit's pending copy.
void measureBefore(int stateDir, std::string_view session, const std::string& filePath);

// At the finished edit of `f` (p.F): p.R from the ranges `f` gives, else from
// the pending copy against the file now; p.K from whether the file was there
// before when it is `whole`, and "delete" when a file that was there before is
// gone now; p.N the baseline's name. The pending copy is dropped.
void measureAfter(int stateDir, payload& p, const measuredFile& f);

}  // namespace quarvo

#endif  // QUARVO_MEASURE_H_
