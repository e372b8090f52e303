// Event translation for Qwen Code, with its hooks in Claude Code's shape: its
// file tools report the file's previous content and a unified diff, and
// UserPromptSubmit comes again, without a prompt, before each further model
// request of a turn.
#ifndef QUARVO_AGENTS_QWEN_H_
#define QUARVO_AGENTS_QWEN_H_

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "event.h"
#include "json.h"

namespace quarvo {

// Qwen Code's lifecycle events, matched byte for byte.
inline constexpr std::pair<std::string_view, eventKind> qwenEventCodes[] = {
    {"SessionStart", {"open", storeStep::kSweep}},
    {"UserPromptSubmit", {"start", storeStep::kRemove}},
    {"Stop", {"stop", storeStep::kNone, true}},
    {"SubagentStop", {"substop", storeStep::kNone}},
    {"SessionEnd", {"close", storeStep::kRemove}},
};

// Qwen Code's tool events, reported for its file tools alone. A failed edit
// (PostToolUseFailure) changed nothing and gives nothing.
inline constexpr std::pair<std::string_view, eventKind> qwenToolEvents[] = {
    {"PreToolUse", kPreEdit},
    {"PostToolUse", kEdit},
};

// The tools that change files, named as in tool_name.
inline constexpr std::string_view qwenFileTools[] = {"write_file", "edit"};

// tool_input of a file tool.
struct qwenToolInput {
  json::Str FilePath;                // file_path
  std::optional<json::Str> Content;  // content
};

// tool_response.returnDisplay of a file tool.
struct qwenResponse {
  std::optional<json::Str> FileDiff;           // fileDiff: a unified diff
  original OriginalKind = original::kMissing;  // originalContent: its kind,
  json::Str OriginalContent;                   // and its text when kText
};

// The hook event, with its tool input and response decoded in the same pass.
struct qwenInput {
  json::Str Event;                    // hook_event_name
  json::Str SessionID;                // session_id
  json::Str AgentID;                  // agent_id
  json::Str Cwd;                      // cwd
  json::Str Prompt;                   // prompt
  bool Submitted = false;             // submitted_prompt is present
  json::Str ToolName;                 // tool_name
  qwenToolInput Input;                // tool_input
  qwenResponse Response;              // tool_response
  bool ResponseOK = false;  // tool_response was present and decoded without error
  int64_t RunningTasks = 0;  // background_tasks: tasks whose status is "running"
};

// Decodes a Qwen Code hook event; true when the event itself met no error
// (errors inside tool_input and tool_response only narrow what they give).
bool decodeQwenInput(std::string_view doc, qwenInput& out);

// The translation of Qwen Code's event bytes `input`. A UserPromptSubmit
// with an empty prompt and no submitted_prompt stands before a further model
// request of the same turn, not for a prompt: it gives nothing.
notices translateQwen(std::string_view input);

}  // namespace quarvo

#endif  // QUARVO_AGENTS_QWEN_H_
