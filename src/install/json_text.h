// A settings file's text read into a document and written back: strict JSON
// only (comments cannot be kept, so a file with them is not read), written
// with the file's own indentation and final line end.
#ifndef QUARVO_INSTALL_JSON_TEXT_H_
#define QUARVO_INSTALL_JSON_TEXT_H_

#include <optional>
#include <string>
#include <string_view>

#include "install/hooks_block.h"

namespace quarvo {

// Why a text was not read, and where.
struct jsonError {
  size_t line;       // 1-based
  std::string what;  // "a comment (...)" or the parser's words
};

// Reads `text` into `doc`: an empty or blank text is an empty object. On
// failure `doc` is untouched and the error names the line of the first
// comment, or of the syntax error.
std::optional<jsonError> parseJsonText(std::string_view text, orderedJson& doc);

// `doc` as text, indented as `original` is (its first indented line; two
// spaces when it has none), non-ASCII characters as they are, ending with a
// line end unless `original` is not empty and does not; CRLF line ends when
// `original` has them.
std::string formatJsonText(const orderedJson& doc, std::string_view original);

}  // namespace quarvo

#endif  // QUARVO_INSTALL_JSON_TEXT_H_
