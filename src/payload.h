// Event translation: the agent's hook event, decoded by the lenient rules of
// json.h, becomes a notification payload (and, for a finished edit, the
// snapshot record to store).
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


struct toolInput {
  json::Str FilePath;                // file_path
  json::Str NotebookPath;            // notebook_path
  std::optional<json::Str> Content;  // content
};

// One structured-patch hunk. Of each line only its marker is kept, the first
// byte of the decoded text (0 for an empty line): it is all that the changed
// ranges depend on, and a patch may hold hundreds of thousands of lines.
struct hunk {
  int64_t NewStart = 0;             // newStart
  std::vector<unsigned char> Lines;  // lines: the marker of each
};

struct toolResponse {
  json::Str Type;                                   // type
  std::optional<json::Str> Content;                 // content
  std::optional<std::vector<hunk>> StructuredPatch;  // structuredPatch
  std::string_view OriginalFile;                    // originalFile, raw
};

// The hook event. Raw fields hold the exact JSON text of their member ("null"
// for null, empty when absent) and view the input.
struct hookInput {
  json::Str Event;                   // hook_event_name
  json::Str SessionID;               // session_id
  json::Str AgentID;                 // agent_id
  json::Str Cwd;                     // cwd
  json::Str ToolName;                // tool_name
  std::string_view ToolInput;        // tool_input, raw
  std::string_view ToolResponse;     // tool_response, raw
  std::string_view BackgroundTasks;  // background_tasks, raw

  // ToolInput and ToolResponse as decodeToolInput and decodeToolResponse would
  // give them, decoded while the event is read so that their text is scanned
  // once. An absent member leaves its record empty and its flag false.
  toolInput Input;
  bool InputOK = false;
  toolResponse Response;
  bool ResponseOK = false;
};

// Hook event name to event code, matched byte for byte.
inline constexpr std::pair<std::string_view, std::string_view> eventCodes[] = {
    {"UserPromptSubmit", "start"}, {"SessionStart", "open"}, {"SessionEnd", "close"},
    {"Stop", "stop"},              {"SubagentStop", "substop"},
};

// The editing tools whose events are reported.
inline constexpr std::string_view editTools[] = {"Edit", "Write", "MultiEdit", "NotebookEdit"};

// Decoders for each record; true when the decode met no error.
bool decodeHookInput(std::string_view doc, hookInput& out);
bool decodeToolInput(std::string_view doc, toolInput& out);
bool decodeToolResponse(std::string_view doc, toolResponse& out);

// What event translation hands to the hook run.
struct translation {
  std::optional<payload> p;  // nothing: no output for this event
  std::optional<baseJob> job;
};

// The payload for the event bytes `input`, with the snapshot record of an "edit".
translation buildPayload(std::string_view input);

// The edit branch for "PreToolUse"/"PostToolUse"; `p` holds v, s, a and c.
translation editBranch(const hookInput& in, payload p);

// Number of tasks whose status is exactly "running"; 0 when the list does not decode.
int64_t runningTasks(std::string_view backgroundTasks);

// Sets p.K and p.R from a finished edit's tool input and response.
void fillChange(payload& p, std::string_view toolName, const toolInput& in,
                const toolResponse& resp);

// Line feeds in `text`, plus one when its last byte is not a line feed; 0 when empty.
int64_t countLines(std::string_view text);
int64_t countLines(const json::Str& text);

// The runs of changed lines of the new file, in the order of the hunks' lines.
std::vector<rangePair> changedRanges(const std::vector<hunk>& hunks);

}  // namespace quarvo

#endif  // QUARVO_PAYLOAD_H_
