// Event translation for pi, whose extension (extensions/pi) hands each call
// on as one object: {"event", "sessionId", "cwd"}, with "reason" for the
// session's start and shutdown, "toolName" and "path" (absolute, as pi's
// tools take it) for a file tool's call and result, and "isError" for the
// result. pi gives neither an edited file's previous content nor a unified
// diff, so edits are measured from the file itself (measure.h).
#ifndef QUARVO_AGENTS_PI_H_
#define QUARVO_AGENTS_PI_H_

#include <optional>
#include <string_view>

#include "event.h"
#include "json.h"

namespace quarvo {

// The extension's call.
struct piInput {
  json::Str Event;      // event: pi's event name
  json::Str SessionID;  // sessionId
  json::Str Cwd;        // cwd
  json::Str Reason;     // reason: why the session starts or shuts down
  json::Str ToolName;   // toolName
  json::Str Path;       // path
  std::optional<bool> IsError;  // isError
};

// Decodes an extension call; true when it met no error.
bool decodePiInput(std::string_view doc, piInput& out);

// The translation of one extension call `input`: the session's start opens
// it, a prompt about to go to the model starts a prompt, the agent done with
// it stops, the shutdown closes the session (a reload, which shuts the
// session down and starts it again, shows nothing); write and edit are edits
// about to happen (tool_call) and done or failed (tool_result).
notices translatePi(std::string_view input);

}  // namespace quarvo

#endif  // QUARVO_AGENTS_PI_H_
