// Hook events for the benchmarks, shaped like the agent's own (compact JSON,
// the members Claude Code sends) and fully deterministic: the same bytes on
// every run and every machine.
#ifndef QUARVO_BENCH_EVENTS_H_
#define QUARVO_BENCH_EVENTS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// The session id of every event; a valid snapshot directory name.
inline constexpr const char* kSession = "5f0c2a9e-7d41-4c1b-9a53-2e8f6d0b7c11";

// "Stop" with three background tasks, about 400 bytes.
std::string stopEvent();

// "PostToolUse" of "Edit", about 3 KB, whose originalFile holds about 1 KB, so
// that a finished run stores a 1 KB snapshot.
std::string editEvent();

// "PostToolUse" of "Write" (type "update"), just under 32 MiB: tool_input.content
// and tool_response.originalFile are about 16 MiB each of source text with
// escapes, raw UTF-8 and \u escapes.
std::string write32Event();

// "PostToolUse" of "Edit" with replace_all, about 8 MiB: tens of thousands of
// hunks and hundreds of thousands of short lines in structuredPatch, and an
// originalFile of about 1 MiB.
std::string edit8Event();

// One edited file of an agent-mode benchmark: where it lies, its lines (each
// without its line feed) before and after the edit, and the lines the edit
// replaced, one each, far enough apart that each makes its own hunk.
struct editedFile {
  std::string path;
  std::vector<std::string> before, after;
  std::vector<size_t> changed;  // indices, ascending
};

// The edits every agent mode is measured on: "small", a 100-line file of
// about 3.4 KB with one line changed; "big", a file of about 1 MB with two
// changes far apart; "patch", two 100-line files changed by one patch. The
// files lie in `dir`.
struct editCase {
  std::string name;
  std::vector<editedFile> files;
};
std::vector<editCase> editCases(const std::string& dir);

// An agent mode's events around one edit: about to edit, and edited.
struct editEvents {
  std::string pre, post;
};

// The events agent `mode` (the command that names it) sends for `c`; nothing
// when the agent has no tool for such an edit (a patch, for most).
std::optional<editEvents> modeEvents(std::string_view mode, const editCase& c);

// The modes modeEvents knows.
std::vector<std::string_view> eventModes();

}  // namespace bench

#endif  // QUARVO_BENCH_EVENTS_H_
