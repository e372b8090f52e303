// The ancestor route, for agents that start every hook detached, in a session
// of its own without a controlling terminal: the hook finds the terminal of
// the nearest process above it that has one, and writes its sequences there
// as the terminal route writes to its own.
#ifndef QUARVO_ANCESTOR_H_
#define QUARVO_ANCESTOR_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace quarvo {

// How many processes the walk looks at, the starting one included: a hook sits
// a few processes below the agent (its shell, a launcher, the agent's worker).
inline constexpr int kMaxAncestorSteps = 16;

// A descriptor open for writing, neither blocking nor able to become a
// controlling terminal, on the controlling terminal of the nearest process
// that has one, starting at `pid` and going up through the parents, at most
// kMaxAncestorSteps processes. Every process looked at, up to and including
// that one, runs as `uid` (real and effective), and the device opened is a
// terminal owned by `uid` and is that process's controlling terminal (checked
// on the open descriptor). -1 when any of this cannot be established, when a
// process on the way is another user's, or when none is found within reach.
int openAncestorTerminal(pid_t pid, uid_t uid);

// The device number of the controlling terminal of the process `pid`, which
// runs as `uid` (real and effective), as the walk above reads it; nothing
// without one or when it cannot be read. Unlike fstat on /dev/tty, which
// gives /dev/tty's own number, it tells one terminal from another.
std::optional<uint64_t> processTerminal(pid_t pid, uid_t uid);

// Writes `bytes` to the terminal that openAncestorTerminal(getpid(), getuid())
// opens, as writeTerminal writes to the controlling terminal (terminal.h).
// Nothing happens without one; failures are not reported.
void writeAncestorTerminal(std::string_view bytes);

}  // namespace quarvo

#endif  // QUARVO_ANCESTOR_H_
