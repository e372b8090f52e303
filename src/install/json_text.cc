/*
 * Reads a settings file's text into an ordered JSON document and writes a document back in that
 * file's own style. Blank text parses as an empty object, and anything else is parsed strictly. On
 * failure, a comment that sits before the failure point is blamed; otherwise the parser's words
 * are reported. Writing copies the original's indentation, final line end and CRLF line ends.
 */
#include "install/json_text.h"

namespace quarvo {

namespace {

// The 1-based line of byte offset `at` in `text`.
size_t lineAt(std::string_view text, size_t at) {
  size_t line = 1;
  // An offset past the end counts only the newlines in the text.
  for (size_t i = 0; i < at && i < text.size(); ++i) line += text[i] == '\n';
  return line;
}

// The offset of the first comment outside a string, or npos.
size_t firstComment(std::string_view text) {
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so \" does not end the string.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '/' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '*')) {
      return i;
    }
  }
  return std::string_view::npos;
}

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The parser's own words, without its "[json.exception...] parse error at
// line L, column C: " prefix.
std::string reason(const std::string& what) {
  const size_t colon = what.find(": ");
  // Without a ": " the whole message is kept.
  return colon == std::string::npos ? what : what.substr(colon + 2);
}

}  // namespace

std::optional<jsonError> parseJsonText(std::string_view text, orderedJson& doc) {
  if (blank(text)) {
    doc = orderedJson::object();
    return std::nullopt;
  }
  try {
    doc = orderedJson::parse(text.begin(), text.end());
    return std::nullopt;
  } catch (const orderedJson::parse_error& strict) {
    const size_t comment = firstComment(text);
    // A comment after the failing byte did not cause the failure, so it is only blamed when it
    // comes first.
    if (comment != std::string_view::npos && comment < strict.byte) {
      return jsonError{lineAt(text, comment), "a comment: written back, the file would lose its comments"};
    }
    // Steps back one byte, guarding zero so the subtraction cannot wrap.
    return jsonError{lineAt(text, strict.byte == 0 ? 0 : strict.byte - 1), reason(strict.what())};
  }
}

std::string formatJsonText(const orderedJson& doc, std::string_view original) {
  char unit = ' ';
  int width = 2;
  for (size_t nl = original.find('\n'); nl != std::string_view::npos; nl = original.find('\n', nl + 1)) {
    size_t i = nl + 1;
    while (i < original.size() && (original[i] == ' ' || original[i] == '\t')) ++i;
    // Skips unindented lines, lines at the end of the text and whitespace-only lines: in "{\n
    // \"a\"" the indent is four spaces.
    if (i == nl + 1 || i >= original.size() || original[i] == '\n' || original[i] == '\r') continue;
    unit = original[nl + 1];
    width = int(i - nl - 1);
    break;
  }
  std::string text = doc.dump(width, unit, false, orderedJson::error_handler_t::strict);
  // A blank original also gets a final line end.
  const bool newline = original.empty() || original.back() == '\n' || blank(original);
  if (newline) text += '\n';
  // A single CRLF anywhere turns every line end into CRLF.
  if (original.find("\r\n") == std::string_view::npos) return text;
  std::string crlf;  // a file with CRLF line ends keeps them
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

}  // namespace quarvo
