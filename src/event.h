// What every agent's translation shares: the meaning of an event to the
// terminal and to the snapshot store, what a translation hands to the hook
// run, and the pieces of a payload that every agent fills alike.
#ifndef QUARVO_EVENT_H_
#define QUARVO_EVENT_H_

#include <optional>
#include <string>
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

// The edit events, shared by every agent: about to edit, and edited.
inline constexpr eventKind kPreEdit = {"pre", baseAction::kNone};
inline constexpr eventKind kEdit = {"edit", baseAction::kStore};

// What an edit measured from the file itself does (see measure.h).
enum class measureAction {
  kNone,    // the store action of the translation applies
  kBefore,  // an edit about to happen: the file kept as baseline and pending copy
  kAfter,   // an edit done: measured against the pending copy
  kDrop,    // an edit that failed: its pending copy dropped, nothing shown
};

// A file whose edit is measured; `whole` when the tool creates or replaces
// whole files, so the change kind comes from whether it was there before.
// `ranges` when the agent reports the changed lines itself.
struct measuredFile {
  std::string path;
  bool whole = false;
  std::optional<std::vector<rangePair>> ranges;
};

// What event translation hands to the hook run.
struct translation {
  translation() = default;
  translation(payload&& payload, baseAction a, std::optional<baseJob>&& j)
      : p(std::move(payload)), action(a), job(std::move(j)) {}

  std::optional<payload> p;  // nothing: no output for this event
  baseAction action = baseAction::kNone;
  std::optional<baseJob> job;  // only beside a store action
  measureAction measure = measureAction::kNone;
  std::vector<measuredFile> files;  // with a measure action: one payload each, p's f set to it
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
