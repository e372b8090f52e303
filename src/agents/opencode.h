// Event translation for opencode, whose plugin (extensions/opencode) hands
// each hook call on as one object: {"hook", "input", "output", "directory"},
// and "parentID" for the calls of a child session (a subagent's), which the
// plugin knows from the session's creation. Edits are measured from the file
// itself (measure.h), with the changed lines of the edit tool's own diff.
#ifndef QUARVO_AGENTS_OPENCODE_H_
#define QUARVO_AGENTS_OPENCODE_H_

#include <optional>
#include <string_view>

#include "event.h"
#include "json.h"

namespace quarvo {

// The parts of a plugin call that the translation reads.
struct opencodeInput {
  json::Str Hook;         // hook: "event", "chat.message", "tool.execute.before" or "...after"
  json::Str Directory;    // directory: the project's, for c and relative paths
  json::Str ParentID;     // parentID: set for a child session's calls
  json::Str Type;         // input.type: the bus event
  json::Str EventSession; // input.properties.sessionID
  json::Str InfoID;       // input.properties.info.id
  json::Str InfoDir;      // input.properties.info.directory
  json::Str InfoParent;   // input.properties.info.parentID
  json::Str Tool;         // input.tool
  json::Str SessionID;    // input.sessionID
  json::Str FilePath;     // args.filePath (of output before the tool, of input after it)
  json::Str PatchText;    // args.patchText
  std::optional<json::Str> Diff;  // output.metadata.diff
};

// Decodes a plugin call; true when it met no error (errors inside input and
// output only narrow what they give).
bool decodeOpencodeInput(std::string_view doc, opencodeInput& out);

// The translation of one plugin call `input`: a session created opens it, a
// user message starts a prompt, the session going idle stops it (a child
// session's: a subagent's stop), its deletion closes it; the file tools
// (write, edit, apply_patch) are edits about to happen and done.
notices translateOpencode(std::string_view input);

}  // namespace quarvo

#endif  // QUARVO_AGENTS_OPENCODE_H_
