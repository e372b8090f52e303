// The fuzz targets' oracle: a deliberately plain JSON reader, written apart
// from src/json.cc, that builds a tree and applies the lenient record rules of
// the hook input the long way round, so that the decoder under test can be
// compared with it value by value.
#ifndef QUARVO_FUZZ_REFERENCE_H_
#define QUARVO_FUZZ_REFERENCE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ref {

// Whether `s` is well-formed UTF-8 (shortest forms, no surrogates, <= U+10FFFF).
bool utf8Valid(std::string_view s);

// The decoded text of a validated JSON string body (the bytes between the
// quotes): escapes resolved, each byte outside well-formed UTF-8 and each
// unpaired surrogate escape replaced by U+FFFD.
std::string decodeString(std::string_view body);

// Whether `doc` is one JSON value with optional white space around it; no
// recursion, any depth.
bool valid(std::string_view doc);

// A parsed JSON value. `text` views the exact text of the value in the
// document; `body` the bytes between the quotes of a string.
struct Node {
  enum Type { kNull, kBool, kNumber, kString, kArray, kObject } type = kNull;
  std::string_view text;
  std::string_view body;
  std::vector<Node> elements;      // of an array, or the member values of an object
  std::vector<std::string> names;  // decoded member names, beside `elements`
};

// Parses `doc` recursively; nothing on a syntax error, and nothing with
// `*tooDeep` set when it nests deeper than the parser goes.
std::optional<Node> parse(std::string_view doc, bool* tooDeep);

// Whether a member `name` selects the ASCII `key`: equal, or equal under
// Unicode simple case folding.
bool selects(std::string_view name, std::string_view key);

// Number of lines of `text`: line feeds, plus one for an unterminated last line.
int64_t countLines(std::string_view text);

// The records of the hook input, decoded from a tree by the lenient rules.
// Each decoder returns true when it met no type error.
struct Hook {
  std::string event, session, agent, cwd, tool;
  std::string_view toolInput, toolResponse, tasks;
};
struct ToolInput {
  std::string filePath, notebookPath;
  std::optional<std::string> content;
};
struct Hunk {
  int64_t newStart = 0;
  std::vector<std::string> lines;
};
struct ToolResponse {
  std::string type;
  std::optional<std::string> content;
  std::optional<std::vector<Hunk>> patch;
  std::string_view originalFile;
};

bool decodeHook(const Node& top, Hook& out);
bool decodeToolInput(const Node& top, ToolInput& out);
bool decodeToolResponse(const Node& top, ToolResponse& out);
// Running tasks of a background-task list: 0 when it fails to decode.
int64_t runningTasks(std::string_view text);

// Changed line ranges of a structured patch.
std::vector<std::pair<int64_t, int64_t>> changedRanges(const std::vector<Hunk>& hunks);

}  // namespace ref

#endif  // QUARVO_FUZZ_REFERENCE_H_
