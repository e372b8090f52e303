// What the program says to a person who asks for help: the usage of the
// program and of each command a person runs (install, uninstall, doctor).
#ifndef QUARVO_USAGE_H_
#define QUARVO_USAGE_H_

#include <string>
#include <string_view>

namespace quarvo {

// The program's usage: its commands for people and the agents' commands
// (every row's, in the rows' order).
std::string programUsage();

// The usage of the person's command `command` ("install", "uninstall",
// "doctor"); the program's usage for any other.
std::string commandUsage(std::string_view command);

// Whether `arg` asks for help: "help", "--help" or "-h".
inline bool asksHelp(std::string_view arg) { return arg == "help" || arg == "--help" || arg == "-h"; }

}  // namespace quarvo

#endif  // QUARVO_USAGE_H_
