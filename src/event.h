// What every agent's translation shares: the meaning of an event to the
// terminal and to the snapshot store, the notices a translation hands to the
// hook run, and the pieces of a translation that every agent does alike.
#ifndef QUARVO_EVENT_H_
#define QUARVO_EVENT_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "encode.h"
#include "json.h"
#include "snapshots.h"

namespace quarvo {

// What the snapshot store does for one notice (store.h carries it out).
enum class storeStep {
  kNone,    // nothing: the payload alone
  kSweep,   // other sessions' directories unchanged for a day removed
  kRemove,  // the session's directory removed
  kKeep,    // the baseline the event gives (`job`) kept for p.F; p.N its name
  kBefore,  // the file read before its edit: kept as baseline and pending copy
  kAfter,   // the file read after its edit and measured against the pending copy
  kDrop,    // an edit that failed: its pending copy dropped, nothing shown
  // For an agent with no prompt event, whose turn is known by its tool events:
  kEndTurn,       // the turn ended: the next tool event begins a new one
  kSweepEndTurn,  // kSweep, then kEndTurn: the session starts with no turn under way
  kBeginTurn,     // a tool event: when no turn is under way one begins, the
                  // session's directory emptied as at a prompt, and the notice
                  // ("start") is shown; otherwise it is not shown
};

// How an event's session is tied to the terminal the hook runs on, for an
// agent whose end-of-turn events name no session (terminal_session.h).
enum class terminalSession {
  kNone,    // the event names its session; nothing is kept
  kRecord,  // the event names its session: kept as the terminal's session
  kRecall,  // the event names none: its session is the one kept for the terminal
};

// What an event means to the terminal and to the snapshot store.
struct eventKind {
  std::string_view code;  // the payload's "e"
  storeStep step;
  bool countsTasks = false;  // the payload carries "b", the running background tasks
  terminalSession onTerminal = terminalSession::kNone;
};

// An agent's event names, each with its kind.
using eventTable = std::span<const std::pair<std::string_view, eventKind>>;

// The edit events of agents that report the previous content themselves:
// about to edit, and edited.
inline constexpr eventKind kPreEdit = {"pre", storeStep::kNone};
inline constexpr eventKind kEdit = {"edit", storeStep::kKeep};

// The edit events of agents whose edits are measured from the file itself.
inline constexpr eventKind kMeasureBefore = {"pre", storeStep::kBefore};
inline constexpr eventKind kMeasureAfter = {"edit", storeStep::kAfter};
inline constexpr eventKind kMeasureDrop = {"", storeStep::kDrop};

// A file whose edit is measured; `whole` when the tool creates or replaces
// whole files, so the change kind comes from whether it was there before.
// `ranges` when the agent reports the changed lines itself.
struct measuredFile {
  std::string path;
  bool whole = false;
  std::optional<std::vector<rangePair>> ranges;
};

// One payload to show (unless its step is kDrop) and what the store does for it.
struct notice {
  payload p;
  storeStep step = storeStep::kNone;
  std::optional<baseJob> job;  // with kKeep: the previous content the event gave
  measuredFile file;           // with kBefore, kAfter and kDrop; p.F is its path
  terminalSession onTerminal = terminalSession::kNone;
};

// What a translation hands to the hook run: nothing for an event that is not
// shown, one notice for most, one for each file an edit names.
using notices = std::vector<notice>;

// What an agent's previous-content member holds.
enum class original { kMissing, kNull, kText, kOther };

// The kind that `table` gives the event name `name`, or nullptr.
const eventKind* kindOf(eventTable table, const json::Str& name);

// The one notice of kind `k` for `p` (v, s, a and c set): its code, step and
// tie to the terminal, and "b" = `runningTasks` when the kind counts tasks.
notices kindNotice(payload&& p, const eventKind& k, int64_t runningTasks = 0);

// Whether `path` names a file for certain: it is absolute.
inline bool absolutePath(std::string_view path) { return !path.empty() && path.front() == '/'; }

// One notice of kind `k` (a measured edit kind) for each of `files` that is
// absolute, p.F set to it.
notices measuredNotices(const payload& p, const eventKind& k, std::vector<measuredFile> files);

// The number of tasks whose status is exactly "running" in the background-task
// list at the cursor (Claude Code's background_tasks, which Qwen Code shares);
// 0 when the list does not decode.
int64_t runningTasks(json::Reader& r);

// The payload begun with v, s, a and c for an event of `session`.
payload beginPayload(const json::Str& session, const json::Str& agent, const json::Str& cwd);

// Binds a previous-content member at the cursor: its kind and, for a text,
// the text itself.
void readOriginal(json::Reader& r, original& kind, json::Str& text);

// The record of kind content holding `text`, or of kind none when its decoded
// form exceeds kMaxBaseContent bytes.
baseJob contentJob(const json::Str& text);

// The names of the events of `tables`, in order: the events an agent's hooks
// must be registered for, taken from the tables its translation matches on.
template <size_t... N>
constexpr auto eventNames(const std::pair<std::string_view, eventKind> (&... tables)[N]) {
  std::array<std::string_view, (N + ... + 0)> names{};
  size_t i = 0;
  (
      [&] {
        for (const auto& entry : tables) names[i++] = entry.first;
      }(),
      ...);
  return names;
}

}  // namespace quarvo

#endif  // QUARVO_EVENT_H_
