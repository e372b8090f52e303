// Editing the `hooks` block of a settings file in Claude Code's shape
// ({"hooks": {"<event>": [{"matcher": ..., "hooks": [{"type": "command",
// "command": ...}]}]}}): our entry added or brought up to date, or taken out,
// every other member and hook left as it was, in its order.
#ifndef QUARVO_INSTALL_HOOKS_BLOCK_H_
#define QUARVO_INSTALL_HOOKS_BLOCK_H_

#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hook_command.h"

namespace quarvo {

using orderedJson = nlohmann::ordered_json;

// What registers the hook for one agent.
struct hookSpec {
  std::string_view command;                      // the agent's command: hookCommandLine(command) runs it
  std::span<const std::string_view> events;      // every event it is registered for
  std::span<const std::string_view> toolEvents;  // those registered with `matcher`
  std::string_view matcher;
  std::string_view members = {};  // further members of our hook, a JSON object's text
  bool drain = false;  // hookCommandLine's `drain`
};

// How many of our hooks an edit added, brought up to date or removed.
struct hookCount {
  int added = 0, updated = 0, removed = 0;
  bool any() const { return added + updated + removed > 0; }
};

// Registers `spec` in `doc` (an object): for each event with no hook of ours
// a group of its own appended; the first hook of ours found made exactly
// ours (command, type, the spec's further members, and its group's matcher:
// set in place when the group holds only our hooks, else our hook moved to a
// group of its own just after it; the older form of our command updated to
// today's); further hooks of
// ours on the event removed. Nothing when done, else
// what is in the way (a member of the wrong type), and `doc` is then unchanged.
std::optional<std::string> addHooks(orderedJson& doc, const hookSpec& spec, hookCount& count);

// Removes every hook of ours for `agentCommand` from every event of `doc`,
// and the groups, event lists and `hooks` object that this leaves empty.
// Nothing when done, else what is in the way (`doc` then unchanged).
std::optional<std::string> removeHooks(orderedJson& doc, std::string_view agentCommand, hookCount& count);

// Whether `doc` holds a hook of ours for `agentCommand` on any event.
bool hasHooks(const orderedJson& doc, std::string_view agentCommand);

// How many hooks of ours for `agentCommand` `doc` runs on each of `events`,
// in their order (none where the block is not in the shape above).
std::vector<int> countHooks(const orderedJson& doc, std::string_view agentCommand,
                            std::span<const std::string_view> events);

}  // namespace quarvo

#endif  // QUARVO_INSTALL_HOOKS_BLOCK_H_
