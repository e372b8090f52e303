// Registration as hook files: a folder that holds one executable file for
// each event, named after it, which the agent starts as its first line says
// (Cline CLI's hooks folders). Our file is a shell script that runs the
// command line every settings file registers (hook_command.h); a file of the
// event's name that is not ours is another tool's, and is never touched.
#ifndef QUARVO_INSTALL_HOOK_FILES_H_
#define QUARVO_INSTALL_HOOK_FILES_H_

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "agents/rows.h"
#include "install/files.h"
#include "install/plan.h"

namespace quarvo {

// The mode our hook files are made with: the agent starts only an executable.
inline constexpr mode_t kHookFileMode = 0755;

// The text of our hook file for the agent whose command is `agentCommand`:
// "#!/bin/sh", then hookCommandLine(agentCommand), each ending in a line feed.
std::string hookFileText(std::string_view agentCommand);

// Whether `text` is a hook file of ours for `agentCommand`: the "#!/bin/sh"
// line, and one other line that isOurCommand takes, blank lines aside.
bool isOurHookFile(std::string_view text, std::string_view agentCommand);

// What a hooks folder holds for one event.
enum class hookFileKind {
  kMissing,     // no file of the event's name
  kCurrent,     // ours, as hookFileText gives it, and executable by its owner
  kOurs,        // ours, in another form or not executable: brought up to date by install
  kOther,       // another tool's: left as it is
  kUnreadable,  // not a regular file, or not readable: left as it is
};

// One event's file in a hooks folder, as found.
struct hookFile {
  std::string_view event;
  fileState state;   // its path and what was read of it
  hookFileKind kind;
  std::string why;   // for kUnreadable, what is wrong with it
};

// The files that a hooks folder `dir` holds for each of `a.events`, in that order.
std::vector<hookFile> hookFilesIn(const agent& a, const std::string& dir);

// Install's changes to the hooks folder `dir` for `a`: our file written for
// each event whose file is missing or ours in another form (made with
// kHookFileMode, or its mode given the execute bits its read bits have); an
// event whose file is another tool's or cannot be read is said in
// `plan.notDone`, the others done all the same.
void planHookFilesInstall(const agent& a, const std::string& dir, const installOptions& o, agentPlan& plan);

// Uninstall's changes to the hooks folder `dir` for `a`: our files removed,
// with the copies install kept of older ones; other files left.
void planHookFilesUninstall(const agent& a, const std::string& dir, const installOptions& o, agentPlan& plan);

// Whether the hooks folder `dir` holds a file of ours for one of `a.events`.
bool hookFilesHold(const agent& a, const std::string& dir);

}  // namespace quarvo

#endif  // QUARVO_INSTALL_HOOK_FILES_H_
