// The agents this program serves, one row each: everything the program knows
// of an agent beyond its translation. The hook run, `doctor`, the tests and
// the fuzz targets all read the rows; adding an agent is its translation
// unit, its row, its registration file and its tests (docs/MAINTAINERS.md).
#ifndef QUARVO_AGENTS_H_
#define QUARVO_AGENTS_H_

#include <span>
#include <string_view>

#include "event.h"

namespace quarvo {

// Where an agent's encoded result goes.
enum class destination {
  kStdout,    // the output line, for an agent that hands it on to the terminal
  kTerminal,  // the bare sequence, written to the controlling terminal by the hook
  kAncestor,  // the bare sequence, written by the hook to the terminal of the nearest
              // process above it that has one: for agents that start hooks detached
};

// How a registration route holds the hook.
enum class shape {
  kHooks,       // a JSON settings file whose "hooks" block is in Claude Code's shape
  kHooksDir,    // every *.json file in a folder, each in that shape
  kExtension,   // Gemini CLI's extension folder: its hooks/hooks.json, or its source's
  kPluginDir,   // a folder of plugin files, ours the one that starts the hook's command
  kPluginList,  // a JSON file whose "plugin" list names ours
};

// One place where an agent's registration may live.
struct route {
  shape how;
  std::string_view path;    // "~/..." below HOME, "./..." below the project
  std::string_view dirVar;  // when set and not empty, names the folder of `path` in its stead
};

struct agent {
  std::string_view command;  // `quarvo-hook <command>`, the first argument
  std::string_view name;     // as its users know it
  std::string_view program;  // the executable on PATH that shows it is installed
  notices (*translate)(std::string_view event);
  destination to;
  // The hook events it must be registered for, from its translation's tables,
  // and those of them registered for the file tools alone, with `matcher`.
  std::span<const std::string_view> events;
  std::span<const std::string_view> toolEvents;
  std::string_view matcher;
  std::span<const route> routes;  // where its registration may live, in the order read
  std::string_view shipped;       // the registration file shipped for it, from the repository's root
  // Another agent that runs this one's registration as its own (Droid runs
  // Claude Code's plugin): when the variable `hostVar` is set and not empty,
  // the hook run is that of the row `hostCommand`.
  std::string_view hostVar = {};
  std::string_view hostCommand = {};
  // What the user still has to do in the agent before it runs a registered
  // hook, said by `install` and `doctor`; empty when nothing.
  std::string_view trustStep = {};
};

// Every row, in the order `doctor` reports them.
std::span<const agent> agents();

// The row whose command is `command`, or nullptr.
const agent* findAgent(std::string_view command);

// The row that serves a hook run of `a` in the environment `getenv` reads:
// `a`, or the row of the agent that hosts it.
template <class Getenv>
const agent& servingAgent(const agent& a, Getenv&& getenv) {
  if (a.hostVar.empty() || getenv(a.hostVar).empty()) return a;
  const agent* host = findAgent(a.hostCommand);
  return host != nullptr ? *host : a;
}

}  // namespace quarvo

#endif  // QUARVO_AGENTS_H_
