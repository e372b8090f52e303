// Event translation for Claude Code: its hook event, decoded by the lenient
// rules of json.h in one pass, becomes a notification payload, the snapshot
// action it calls for and, for a finished edit, the snapshot record to store.
#ifndef QUARVO_AGENTS_CLAUDE_H_
#define QUARVO_AGENTS_CLAUDE_H_

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "encode.h"
#include "event.h"
#include "json.h"
#include "ranges.h"
#include "snapshots.h"

namespace quarvo {

struct toolInput {
  json::Str FilePath;                // file_path
  json::Str NotebookPath;            // notebook_path
  std::optional<json::Str> Content;  // content
};

struct toolResponse {
  json::Str Type;                                    // type
  std::optional<json::Str> Content;                  // content
  std::optional<std::vector<hunk>> StructuredPatch;  // structuredPatch
  original OriginalKind = original::kMissing;        // originalFile: its kind,
  json::Str OriginalFile;                            // and its text when kText
};

// The hook event, with its tool input and response decoded in the same pass.
// An absent tool member leaves its record empty and its flag false.
struct hookInput {
  json::Str Event;         // hook_event_name
  json::Str SessionID;     // session_id
  json::Str AgentID;       // agent_id
  json::Str Cwd;           // cwd
  json::Str ToolName;      // tool_name
  toolInput Input;         // tool_input
  bool InputOK = false;    // it decoded without error
  toolResponse Response;   // tool_response
  bool ResponseOK = false;
  int64_t RunningTasks = 0;  // background_tasks: tasks whose status is "running"
};

// Claude Code's lifecycle events, matched byte for byte.
inline constexpr std::pair<std::string_view, eventKind> eventCodes[] = {
    {"UserPromptSubmit", {"start", storeStep::kRemove}},
    {"SessionStart", {"open", storeStep::kSweep}},
    {"SessionEnd", {"close", storeStep::kRemove}},
    {"Stop", {"stop", storeStep::kNone, true}},
    {"SubagentStop", {"substop", storeStep::kNone}},
};

// Claude Code's tool events, reported for the editing tools alone.
inline constexpr std::pair<std::string_view, eventKind> claudeToolEvents[] = {
    {"PreToolUse", kPreEdit},
    {"PostToolUse", kEdit},
};

// The editing tools whose events are reported.
inline constexpr std::string_view editTools[] = {"Edit", "Write", "MultiEdit", "NotebookEdit"};

// Decoders for each record; true when the decode met no error.
bool decodeHookInput(std::string_view doc, hookInput& out);
bool decodeToolInput(std::string_view doc, toolInput& out);
bool decodeToolResponse(std::string_view doc, toolResponse& out);

// The notices of Claude Code's event bytes `input`.
notices translateClaude(std::string_view input);

// Sets p.K and p.R from a finished edit's tool input and response.
void fillChange(payload& p, std::string_view toolName, const toolInput& in,
                const toolResponse& resp);

// The snapshot record of a finished edit of `toolName` from its response.
std::optional<baseJob> baseOf(std::string_view toolName, const toolResponse& resp);

}  // namespace quarvo

#endif  // QUARVO_AGENTS_CLAUDE_H_
