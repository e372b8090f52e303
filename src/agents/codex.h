// Event translation for OpenAI's Codex CLI, with its hooks in Claude Code's
// shape (hooks.json). Its one edit tool, apply_patch, reports neither the
// previous content nor line numbers (tool_input.command is the patch text,
// tool_response a list of the files), so each file a patch names is measured
// from the file itself (measure.h): read at PreToolUse, which runs to its end
// before the patch is applied, and measured at PostToolUse. A patch given
// through the shell tool comes as a Bash PreToolUse and then apply_patch's
// own pair: only the latter is read, so it shows once. A failed or declined
// patch gets PreToolUse alone; its pending copies are replaced at the file's
// next edit and go with the session's folder at the next prompt.
#ifndef QUARVO_AGENTS_CODEX_H_
#define QUARVO_AGENTS_CODEX_H_

#include <string_view>
#include <utility>

#include "event.h"
#include "json.h"

namespace quarvo {

// Codex CLI's lifecycle events, matched byte for byte. Its Stop reports no
// background tasks, so its "b" is 0.
inline constexpr std::pair<std::string_view, eventKind> codexEventCodes[] = {
    {"SessionStart", {"open", storeStep::kSweep}},
    {"UserPromptSubmit", {"start", storeStep::kRemove}},
    {"Stop", {"stop", storeStep::kNone, true}},
    {"SessionEnd", {"close", storeStep::kRemove}},
};

// Codex CLI's tool events for apply_patch, measured: about to edit, and edited.
inline constexpr std::pair<std::string_view, eventKind> codexToolEvents[] = {
    {"PreToolUse", kMeasureBefore},
    {"PostToolUse", kMeasureAfter},
};

// The hook event; only the members the translation reads.
struct codexInput {
  json::Str Event;      // hook_event_name
  json::Str SessionID;  // session_id
  json::Str Cwd;        // cwd: where the patch's relative paths resolve
  json::Str ToolName;   // tool_name
  json::Str Patch;      // tool_input.command
};

// Decodes a Codex CLI hook event; true when it met no error (errors inside
// tool_input only narrow what it gives).
bool decodeCodexInput(std::string_view doc, codexInput& out);

// The translation of Codex CLI's event bytes `input`: for apply_patch, one
// notice for each file the patch names (an added file and a move's new name
// whole), a relative path made absolute against `cwd`.
notices translateCodex(std::string_view input);

}  // namespace quarvo

#endif  // QUARVO_AGENTS_CODEX_H_
