// Event translation for Command Code, with its hooks in Claude Code's shape:
// SessionStart, PreToolUse, PostToolUse and Stop, and no prompt event. A turn
// begins at the first tool event after the session's start or after a Stop
// (where the prompt must have been): that event shows "start" and empties the
// session's snapshots as a prompt does, and the turn's snapshots stay until
// the next one begins. Its file tools write_file and edit_file report no
// previous content, so edits are measured from the file itself (measure.h);
// a failed edit gets PostToolUse with the error text, and is dropped.
#ifndef QUARVO_AGENTS_COMMANDCODE_H_
#define QUARVO_AGENTS_COMMANDCODE_H_

#include <string_view>
#include <utility>

#include "event.h"
#include "json.h"

namespace quarvo {

// Command Code's lifecycle events, matched byte for byte. Its Stop reports no
// background tasks, so its "b" is 0.
inline constexpr std::pair<std::string_view, eventKind> commandcodeEventCodes[] = {
    {"SessionStart", {"open", storeStep::kSweepEndTurn}},
    {"Stop", {"stop", storeStep::kEndTurn, true}},
};

// Its tool events, registered for every tool: each may begin a turn, and
// those of its file tools are measured.
inline constexpr std::pair<std::string_view, eventKind> commandcodeToolEvents[] = {
    {"PreToolUse", kMeasureBefore},
    {"PostToolUse", kMeasureAfter},
};

// The first notice of a tool event: "start" when it begins a turn.
inline constexpr eventKind kCommandcodeTurn = {"start", storeStep::kBeginTurn};

// The hook event; only the members the translation reads.
struct commandcodeInput {
  json::Str Event;      // hook_event_name
  json::Str SessionID;  // session_id
  json::Str Cwd;        // cwd
  json::Str ToolName;   // tool_name
  json::Str FilePath;   // tool_input.file_path
  json::Str Response;   // tool_response, a text
};

// Decodes a Command Code hook event; true when it met no error (errors inside
// tool_input only narrow what it gives).
bool decodeCommandcodeInput(std::string_view doc, commandcodeInput& out);

// Whether `response`, the tool_response text of write_file or edit_file, says
// the file was written or edited.
bool commandcodeEdited(const json::Str& response);

// The translation of Command Code's event bytes `input`: every tool event
// leads with the notice of kCommandcodeTurn; write_file (the file given whole)
// and edit_file with an absolute path add the measured edit, before it at
// PreToolUse and after it at PostToolUse, dropped when the response says it
// failed.
notices translateCommandcode(std::string_view input);

}  // namespace quarvo

#endif  // QUARVO_AGENTS_COMMANDCODE_H_
