// What every agent's translation shares: the meaning of an event to the
// terminal and to the snapshot store, what a translation hands to the hook
// run, and the pieces of a payload that every agent fills alike.
#ifndef QUARVO_EVENT_H_
#define QUARVO_EVENT_H_

#include <optional>
#include <string_view>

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

// The edit events, shared by every agent: about to edit, and edited.
inline constexpr eventKind kPreEdit = {"pre", baseAction::kNone};
inline constexpr eventKind kEdit = {"edit", baseAction::kStore};

// What event translation hands to the hook run.
struct translation {
  std::optional<payload> p;  // nothing: no output for this event
  baseAction action = baseAction::kNone;
  std::optional<baseJob> job;  // only beside a store action
};

// What an agent's previous-content member holds.
enum class original { kMissing, kNull, kText, kOther };

// The payload begun with v, s, a and c for an event of `session`.
payload beginPayload(const json::Str& session, const json::Str& agent, const json::Str& cwd);

// Binds a previous-content member at the cursor: its kind and, for a text,
// the text itself.
void readOriginal(json::Reader& r, original& kind, json::Str& text);

// The record of kind content holding `text`, or of kind none when its decoded
// form exceeds kMaxBaseContent bytes.
baseJob contentJob(const json::Str& text);

}  // namespace quarvo

#endif  // QUARVO_EVENT_H_
