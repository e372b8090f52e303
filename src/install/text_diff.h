// The unified diff that `--dry-run` prints for a file it would change.
#ifndef QUARVO_INSTALL_TEXT_DIFF_H_
#define QUARVO_INSTALL_TEXT_DIFF_H_

#include <string>
#include <string_view>

namespace quarvo {

// The unified diff from `before` to `after` ("---"/"+++" lines naming
// `fromName` and `toName`, hunks with three lines of context), or "" when
// the texts are equal. A last line without a line end is marked as diff
// marks it. Texts too long for the line table (over 20 million line pairs)
// come out as one hunk that replaces every line.
std::string unifiedDiff(std::string_view before, std::string_view after, std::string_view fromName,
                        std::string_view toName);

}  // namespace quarvo

#endif  // QUARVO_INSTALL_TEXT_DIFF_H_
