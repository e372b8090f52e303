// Event translation for GitHub Copilot CLI, with its hooks registered in
// Claude Code's shape: snake_case events that give neither the previous
// content of an edited file nor a diff, so edits are measured from the file
// itself (measure.h).
#ifndef QUARVO_AGENTS_COPILOT_H_
#define QUARVO_AGENTS_COPILOT_H_

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "event.h"
#include "json.h"

namespace quarvo {

// Copilot CLI's lifecycle events, matched byte for byte. It reports no
// background tasks, so its "b" is 0.
inline constexpr std::pair<std::string_view, eventKind> copilotEventCodes[] = {
    {"SessionStart", {"open", storeStep::kSweep}},
    {"UserPromptSubmit", {"start", storeStep::kRemove}},
    {"Stop", {"stop", storeStep::kNone, true}},
    {"SubagentStop", {"substop", storeStep::kNone}},
    {"SessionEnd", {"close", storeStep::kRemove}},
};

// The tool events: about to edit, edited, and an edit that failed.
inline constexpr std::pair<std::string_view, eventKind> copilotToolEvents[] = {
    {"PreToolUse", kMeasureBefore},
    {"PostToolUse", kMeasureAfter},
    {"PostToolUseFailure", kMeasureDrop},
};

// The hook event; tool_input is an object of the file tools or, for the patch
// tool, the patch as one string.
// tool_input: a record naming one file, or a patch's text.
struct copilotToolInput {
  json::Str Path;   // path
  json::Str Patch;  // the whole member, when a string
};

struct copilotInput {
  json::Str Event;      // hook_event_name
  json::Str SessionID;  // session_id
  json::Str AgentID;    // agent_id: a subagent's events and its end
  json::Str ParentID;   // parent_agent_id: the session a subagent works for
  json::Str Cwd;        // cwd
  json::Str ToolName;   // tool_name
  copilotToolInput Input;  // tool_input
};

// Decodes a Copilot CLI hook event; true when it met no error (errors inside
// tool_input only narrow what it gives).
bool decodeCopilotInput(std::string_view doc, copilotInput& out);

// The translation of Copilot CLI's event bytes `input`. A subagent's own
// events carry its id as their session: its edits are shown in the session it
// works for (parent_agent_id) with `a` its id, and its prompt and stop are not
// shown, its end being SubagentStop.
notices translateCopilot(std::string_view input);

}  // namespace quarvo

#endif  // QUARVO_AGENTS_COPILOT_H_
