// Event translation for Letta Code, with hooks in Claude Code's shape but
// members of its own (event_type, working_directory, agent_id): its file
// tools report neither the previous content nor the changed lines, so edits
// are measured from the file itself (measure.h).
//
// The session is the agent's id. Letta keeps one agent across runs and its
// conversation_id ("default" unless another conversation is open) comes with
// the lifecycle events alone, not with the tool events, whose snapshots must
// land in the session the prompt cleared: so the agent's id alone is the
// session, on every event.
//
// Stop names no session (nor does its environment), so it takes the session
// kept for the terminal the hook runs on by the SessionStart and the prompt
// before it (terminal_session.h); Letta runs its hooks attached to its own
// terminal, one at a time. Without a terminal or a kept session it shows
// nothing.
#ifndef QUARVO_AGENTS_LETTA_H_
#define QUARVO_AGENTS_LETTA_H_

#include <string_view>
#include <utility>

#include "event.h"
#include "json.h"

namespace quarvo {

// Letta's lifecycle events, matched byte for byte. It reports no background
// tasks, so its "b" is 0. Notification ("Turn completed, awaiting your
// input") follows each Stop and says nothing more: not registered.
inline constexpr std::pair<std::string_view, eventKind> lettaEventCodes[] = {
    {"SessionStart", {"open", storeStep::kSweep, false, terminalSession::kRecord}},
    {"UserPromptSubmit", {"start", storeStep::kRemove, false, terminalSession::kRecord}},
    {"Stop", {"stop", storeStep::kNone, true, terminalSession::kRecall}},
    {"SessionEnd", {"close", storeStep::kRemove}},
};

// The tool events for its file tools, measured: about to edit, and edited (a
// PostToolUse whose tool_result has the status "error" drops the edit).
// PostToolUseFailure comes only after such a PostToolUse, so it is not
// registered.
inline constexpr std::pair<std::string_view, eventKind> lettaToolEvents[] = {
    {"PreToolUse", kMeasureBefore},
    {"PostToolUse", kMeasureAfter},
};

// The file tools: Write (the file given whole), Edit and MultiEdit (file_path),
// ApplyPatch (a patch as one string, `input`, its paths relative to the
// working directory or absolute).
inline constexpr std::string_view lettaEditTools[] = {"Write", "Edit", "MultiEdit", "ApplyPatch"};

// The hook event; only the members the translation reads.
struct lettaToolInput {
  json::Str FilePath;  // file_path
  json::Str Patch;     // input, ApplyPatch's patch
};

struct lettaInput {
  json::Str Event;         // event_type
  json::Str AgentID;       // agent_id
  json::Str Cwd;           // working_directory
  json::Str ToolName;      // tool_name
  lettaToolInput Input;    // tool_input
  json::Str ResultStatus;  // tool_result.status
};

// Decodes a Letta hook event; true when it met no error (errors inside
// tool_input and tool_result only narrow what they give).
bool decodeLettaInput(std::string_view doc, lettaInput& out);

// The translation of Letta's event bytes `input`: the lifecycle events as
// Claude Code's (Stop's session recalled from the terminal), the file tools'
// edits measured before the edit at PreToolUse and after it at PostToolUse.
notices translateLetta(std::string_view input);

}  // namespace quarvo

#endif  // QUARVO_AGENTS_LETTA_H_
