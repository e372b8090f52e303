// The command line an agent's settings run for a hook event. Agents run it
// through a POSIX shell (`sh -c` or `bash -c`); it starts the program found on
// PATH in place of the shell, and when there is none there it ends the shell
// with status 0 and prints nothing, so that a registration that outlives the
// program, or an agent started with a shorter PATH, changes nothing the agent
// does. Its text is fixed: nothing from outside goes into it.
#ifndef QUARVO_HOOK_COMMAND_H_
#define QUARVO_HOOK_COMMAND_H_

#include <string>
#include <string_view>

namespace quarvo {

// The command registered for the agent whose command is `agentCommand`:
// `command -v quarvo-hook >/dev/null && exec quarvo-hook <agentCommand> || exit 0`.
// With `drain`, for an agent that fails when a hook ends before it has taken
// the agent's whole input (Command Code), the shell without the program reads
// its input to the end first: `... || { cat >/dev/null 2>&1; exit 0; }`.
std::string hookCommandLine(std::string_view agentCommand, bool drain = false);

// Whether `command` is a registration of ours for `agentCommand`: the command
// line above, in either form (surrounding white space aside), or the older form, the program
// named bare or by a path (quoted or not) with the agent's command after it
// and nothing more.
bool isOurCommand(std::string_view command, std::string_view agentCommand);

}  // namespace quarvo

#endif  // QUARVO_HOOK_COMMAND_H_
