// The agents this program serves, one row each: everything the program knows
// of an agent beyond its translation. The hook run, `doctor`, the tests and
// the fuzz targets all read the rows; adding an agent is its translation
// unit, its row, its registration file and its tests (docs/MAINTAINERS.md).
#ifndef QUARVO_AGENTS_ROWS_H_
#define QUARVO_AGENTS_ROWS_H_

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
  kExtension,   // an extension folder: the hooks file its layout names, or its source's
  kPluginDir,   // a folder of plugin files, ours the one that starts the hook's command
  kPluginList,  // a JSON file whose "plugin" list names ours
  kHookFiles,   // a folder of executable files, one for each event and named after it,
                // ours the ones that hold hookFileText (install/hook_files.h)
};

// What is inside an extension folder (shape::kExtension).
struct extensionLayout {
  std::string_view hooksFile;      // the hooks file, in the shape of kHooks, from the folder
  std::string_view installRecord;  // the agent's record of the install, whose "source" names
                                   // the folder a linked extension's files stay in
};

// Where an agent keeps its trust in folders, for an agent that runs no hook of
// a settings file in a folder it does not trust (install/folder_trust.h reads it).
struct folderTrustFiles {
  std::string_view dir;              // the agent's folder below HOME: its settings.json and rules
  std::string_view homeVar;          // when set, names the folder that holds `dir` in HOME's stead
  std::string_view rulesFile;        // the rules, folder by folder, in `dir`
  std::string_view rulesVar;         // when set, names the rules file in its stead
  std::string_view trustVar;         // "true" or "false" decides it for every folder
  std::string_view restrictedVar;    // "true" trusts no folder
  std::string_view trustCommand;     // what the user types in the agent to trust a folder
};

// A process of the agent's own that outlives the session that started it and,
// while it runs, takes over every session started after it: their hooks then
// run below it, where no process holds a terminal, so nothing of them shows.
// `doctor` looks for it.
struct sessionTakeover {
  std::string_view argument;  // the argument that marks it on its command line
  std::string_view what;      // what the user knows it as
  std::string_view remedy;    // what the user does, after "end it (kill PID)"
};

// One place where an agent's registration may live.
struct route {
  shape how;
  std::string_view path = {};    // "~/..." below HOME, "./..." below the project
  std::string_view dirVar = {};  // when set and not empty, names the folder of `path` in its stead
  const extensionLayout* extension = nullptr;  // for kExtension
};

struct agent {
  std::string_view command;  // `quarvo-hook <command>`, the first argument
  std::string_view name;     // as its users know it
  std::string_view program;  // the executable on PATH that shows it is installed
  notices (*translate)(std::string_view event);
  destination to;
  // The hook events it must be registered for, from its translation's tables,
  // and those of them registered for the file tools alone, with `matcher`.
  std::span<const std::string_view> events = {};
  std::span<const std::string_view> toolEvents = {};
  std::string_view matcher = {};
  // Members of our hook entry besides "type" and "command", as a JSON
  // object's text, for a kHooks route: empty when none.
  std::string_view entryMembers = {};
  std::span<const route> routes = {};  // where its registration may live, in the order read
  std::string_view shipped = {};       // the registration file shipped for it, from the repository's root
  // The agent whose registration this one runs as its own (Droid runs Claude
  // Code's plugin), and the variable, set and not empty in the hooks it starts
  // alone, by which a hook run of that agent's command is known to be this one's.
  std::string_view runsRegistrationOf = {};
  std::string_view hostVar = {};
  // A plugin of the agent's own that registers the hook when a settings file
  // of a kHooks route enables it ("enabledPlugins"); empty when none.
  std::string_view pluginId = {};
  // Where it keeps its trust in folders, when it runs no hook of a settings
  // file in a folder it does not trust: `install` and `doctor` say so.
  const folderTrustFiles* folderTrust = nullptr;
  // What the user still has to do in the agent before it runs a registered
  // hook, said by `install` and `doctor`; empty when nothing.
  std::string_view trustStep = {};
  // Its process that takes later sessions where no terminal is, or nullptr.
  const sessionTakeover* takeover = nullptr;
  // The agent fails when a hook ends before taking its whole input, so its
  // command line reads the input to the end without the program
  // (hookCommandLine's `drain`).
  bool drainInput = false;
};

// The layout of the agent's extension, or nullptr when it has none.
const extensionLayout* extensionOf(const agent& a);

// Every row, in the order `doctor` reports them.
std::span<const agent> agents();

// The row whose command is `command`, or nullptr.
const agent* findAgent(std::string_view command);

// The row that serves a hook run of `a` in the environment `getenv` reads:
// the row of an agent that runs `a`'s registration as its own and whose
// variable is set, else `a`.
template <class Getenv>
const agent& servingAgent(const agent& a, Getenv&& getenv) {
  for (const agent& host : agents()) {
    if (host.runsRegistrationOf == a.command && !getenv(host.hostVar).empty()) return host;
  }
  return a;
}

}  // namespace quarvo

#endif  // QUARVO_AGENTS_ROWS_H_
