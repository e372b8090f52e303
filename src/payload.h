// Event translation: the agent's hook event, decoded by the lenient rules of
// json.h in one pass, becomes a notification payload, the snapshot action it
// calls for and, for a finished edit, the snapshot record to store.
#ifndef QUARVO_PAYLOAD_H_
#define QUARVO_PAYLOAD_H_

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base.h"
#include "encode.h"
#include "json.h"

namespace quarvo {

// What an event means to the terminal and to the snapshot store.
struct eventKind {
  std::string_view code;  // the payload's "e"
  baseAction action;
  bool countsTasks = false;  // the payload carries "b", the running background tasks
};

// What event translation hands to the hook run.
struct translation {
  std::optional<payload> p;  // nothing: no output for this event
  baseAction action = baseAction::kNone;
  std::optional<baseJob> job;  // only beside a store action
};

struct toolInput {
  json::Str FilePath;                // file_path
  json::Str NotebookPath;            // notebook_path
  std::optional<json::Str> Content;  // content
};

// One structured-patch hunk. Of each line only its marker is kept, the first
// byte of the decoded text (0 for an empty line): it is all that the changed
// ranges depend on, and a patch may hold hundreds of thousands of lines.
struct hunk {
  int64_t NewStart = 0;              // newStart
  std::vector<unsigned char> Lines;  // lines: the marker of each
};

// What the tool response's originalFile member holds.
enum class original { kMissing, kNull, kText, kOther };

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
    {"UserPromptSubmit", {"start", baseAction::kRemove}},
    {"SessionStart", {"open", baseAction::kSweep}},
    {"SessionEnd", {"close", baseAction::kRemove}},
    {"Stop", {"stop", baseAction::kNone, true}},
    {"SubagentStop", {"substop", baseAction::kNone}},
};
// The edit events, shared by every agent: about to edit, and edited.
inline constexpr eventKind kPreEdit = {"pre", baseAction::kNone};
inline constexpr eventKind kEdit = {"edit", baseAction::kStore};

// The editing tools whose events are reported.
inline constexpr std::string_view editTools[] = {"Edit", "Write", "MultiEdit", "NotebookEdit"};

// Decoders for each record; true when the decode met no error.
bool decodeHookInput(std::string_view doc, hookInput& out);
bool decodeToolInput(std::string_view doc, toolInput& out);
bool decodeToolResponse(std::string_view doc, toolResponse& out);

// The translation of Claude Code's event bytes `input`.
translation buildPayload(std::string_view input);

// The payload begun with v, s, a and c for an event of `session`.
payload beginPayload(const json::Str& session, const json::Str& agent, const json::Str& cwd);

// Binds a previous-content member at the cursor: its kind and, for a text,
// the text itself.
void readOriginal(json::Reader& r, original& kind, json::Str& text);

// Sets p.K and p.R from a finished edit's tool input and response.
void fillChange(payload& p, std::string_view toolName, const toolInput& in,
                const toolResponse& resp);

// The snapshot record of a finished edit of `toolName` from its response.
std::optional<baseJob> baseOf(std::string_view toolName, const toolResponse& resp);

// The record of kind content holding `text`, or of kind none when its decoded
// form exceeds kMaxBaseContent bytes.
baseJob contentJob(const json::Str& text);

// Line feeds in `text`, plus one when its last byte is not a line feed; 0 when empty.
int64_t countLines(std::string_view text);
int64_t countLines(const json::Str& text);

// The runs of changed lines of the new file, in the order of the hunks' lines.
std::vector<rangePair> changedRanges(const std::vector<hunk>& hunks);

}  // namespace quarvo

#endif  // QUARVO_PAYLOAD_H_
