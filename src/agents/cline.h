// Event translation for Cline CLI, whose hooks are executable files named
// after their events (TaskStart, PreToolUse, ...) and whose events name
// themselves by `hookName` (agent_start, tool_call, ...). Its one file tool,
// `editor`, gives neither the previous content nor the changed lines of the
// new file (an insert's result names only its line), so its edits are
// measured from the file itself (measure.h): read at PreToolUse, which Cline
// awaits before the tool runs, and measured at PostToolUse. A failed edit
// still gets PostToolUse; only tool_result.output.success says it failed.
// The session is the conversation, `taskId`; with no cwd member, the working
// directory is the workspace's root (the hook's own working directory).
#ifndef QUARVO_AGENTS_CLINE_H_
#define QUARVO_AGENTS_CLINE_H_

#include <optional>
#include <string_view>
#include <utility>

#include "event.h"
#include "json.h"

namespace quarvo {

// Cline's lifecycle events by hookName, matched byte for byte. Its interactive
// UI has no prompt event but TaskStart, the start of each run, and no session
// end: a run ends with TaskComplete, or SessionShutdown after it was aborted,
// and the next prompt goes on in the same task. It reports no background
// tasks, so its "b" is 0.
inline constexpr std::pair<std::string_view, eventKind> clineEventCodes[] = {
    {"agent_start", {"start", storeStep::kRemove}},
    {"agent_end", {"stop", storeStep::kNone, true}},
    {"session_shutdown", {"stop", storeStep::kNone, true}},
};

// Cline's tool events for `editor`, measured: about to edit, and edited (or
// failed, by the tool's output).
inline constexpr std::pair<std::string_view, eventKind> clineToolEvents[] = {
    {"tool_call", kMeasureBefore},
    {"tool_result", kMeasureAfter},
};

// The hook files registered, one for each event of the tables above, in
// their order: a file's name is its event's, never its hookName.
inline constexpr std::string_view clineHookFiles[] = {
    "TaskStart", "TaskComplete", "SessionShutdown", "PreToolUse", "PostToolUse",
};

// The hook event; only the members the translation reads.
// tool_call or tool_result: the tool, its input and, for a result, its output.
struct clineTool {
  json::Str Name;                  // name
  json::Str Path;                  // input.path
  bool Replaces = false;           // input has old_text or insert_line: the file is not given whole
  std::optional<bool> Succeeded;   // output.success
};

struct clineInput {
  json::Str Event;      // hookName
  json::Str SessionID;  // taskId
  json::Str Root;       // workspaceInfo.rootPath
  clineTool Tool;       // tool_call or tool_result
};

// Decodes a Cline hook event; true when it met no error (errors inside
// tool_call and tool_result only narrow what they give).
bool decodeClineInput(std::string_view doc, clineInput& out);

// The translation of Cline's event bytes `input`: editor's call and result
// measured (a call with neither old_text nor insert_line gives the file
// whole, so its kind comes from whether it was there), a result whose output
// says it failed dropping the pending copy; the lifecycle events by their
// table.
notices translateCline(std::string_view input);

}  // namespace quarvo

#endif  // QUARVO_AGENTS_CLINE_H_
