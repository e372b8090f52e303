// Event translation for pi and oh-my-pi, whose extension (extensions/pi) hands
// each call on as one object: {"event", "sessionId", "cwd"}, with "reason" for
// the session's start and shutdown, "toolName" and "path" (absolute, as the
// tools take it) for a file tool's call and result, or "paths" for an edit of
// several files (oh-my-pi's hashline patch), and "isError" for the result.
// Neither gives an edited file's previous content in every case nor a unified
// diff, so edits are measured from the file itself (measure.h).
#ifndef QUARVO_AGENTS_PI_H_
#define QUARVO_AGENTS_PI_H_

#include <optional>
#include <string_view>
#include <vector>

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
  std::vector<json::Str> Paths;  // paths: when not empty, the files in path's stead
  std::optional<bool> IsError;  // isError
};

// Decodes an extension call; true when it met no error.
bool decodePiInput(std::string_view doc, piInput& out);

// The translation of one extension call `input`: the session's start opens
// it, a prompt about to go to the model starts a prompt, the agent done with
// it stops, the shutdown closes the session (a reload, which shuts the
// session down and starts it again, shows nothing); write and edit are edits
// about to happen (tool_call) and done or failed (tool_result), one notice
// for each absolute path the call names.
notices translatePi(std::string_view input);

}  // namespace quarvo

#endif  // QUARVO_AGENTS_PI_H_
