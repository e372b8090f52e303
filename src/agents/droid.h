// Event translation for Factory Droid, with its hooks in Claude Code's shape:
// its file tools Create and Edit report neither the previous content nor
// whether a file was there (their tool_response is a JSON text), so edits are
// measured from the file itself (measure.h). A failed edit gets PreToolUse
// alone; its pending copy is replaced at the file's next edit and goes with
// the session's folder at the next prompt.
#ifndef QUARVO_AGENTS_DROID_H_
#define QUARVO_AGENTS_DROID_H_

#include <string_view>
#include <utility>

#include "event.h"
#include "json.h"

namespace quarvo {

// Droid's lifecycle events, matched byte for byte. It reports no background
// tasks, so its "b" is 0. SessionEnd comes twice at the end (from the agent's
// worker and from its UI): each is shown.
inline constexpr std::pair<std::string_view, eventKind> droidEventCodes[] = {
    {"SessionStart", {"open", storeStep::kSweep}},
    {"UserPromptSubmit", {"start", storeStep::kRemove}},
    {"Stop", {"stop", storeStep::kNone, true}},
    {"SubagentStop", {"substop", storeStep::kNone}},
    {"SessionEnd", {"close", storeStep::kRemove}},
};

// Droid's tool events for its file tools, measured: about to edit, and edited.
inline constexpr std::pair<std::string_view, eventKind> droidToolEvents[] = {
    {"PreToolUse", kMeasureBefore},
    {"PostToolUse", kMeasureAfter},
};

// The hook event; only the members the translation reads.
// tool_input of a file tool.
struct droidToolInput {
  json::Str FilePath;  // file_path
};

struct droidInput {
  json::Str Event;      // hook_event_name
  json::Str SessionID;  // session_id
  json::Str AgentID;    // agent_id
  json::Str Cwd;        // cwd
  json::Str ToolName;   // tool_name
  droidToolInput Input;  // tool_input
};

// Decodes a Droid hook event; true when it met no error (errors inside
// tool_input only narrow what it gives).
bool decodeDroidInput(std::string_view doc, droidInput& out);

// The translation of Droid's event bytes `input`: Create (the file given
// whole) and Edit are measured, before the edit at PreToolUse and after it at
// PostToolUse.
notices translateDroid(std::string_view input);

}  // namespace quarvo

#endif  // QUARVO_AGENTS_DROID_H_
