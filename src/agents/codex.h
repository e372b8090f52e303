// Event translation for OpenAI's Codex CLI, with its hooks in Claude Code's
// shape (hooks.json): its lifecycle events. Its file edits are not reported:
// the edit tool's events were not seen from an offline model.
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

// The hook event; only the members the translation reads.
struct codexInput {
  json::Str Event;      // hook_event_name
  json::Str SessionID;  // session_id
  json::Str Cwd;        // cwd
};

// Decodes a Codex CLI hook event; true when it met no error.
bool decodeCodexInput(std::string_view doc, codexInput& out);

// The translation of Codex CLI's event bytes `input`.
notices translateCodex(std::string_view input);

}  // namespace quarvo

#endif  // QUARVO_AGENTS_CODEX_H_
