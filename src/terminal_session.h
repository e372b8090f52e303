// The session an agent last named on a terminal, for an agent whose
// end-of-turn events name no session (Letta Code's Stop): the events that
// name one keep it for the terminal the hook runs on, and the others take it
// from there. Hooks that run attached to the agent's terminal share its
// controlling terminal, and two agents in two terminals (or two panes of a
// multiplexer) have two, so neither can take the other's session.
//
// Kept in <state>/terminal/<agent command>.<device number in hex>: the
// session id alone, written whole under a temporary name and renamed over,
// every step through descriptors opened without following symbolic links.
#ifndef QUARVO_TERMINAL_SESSION_H_
#define QUARVO_TERMINAL_SESSION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "event.h"

namespace quarvo {

// Keeps `session` (one that sessionDirOK accepts) as the session of
// `agentCommand` on the terminal `device`, replacing the one kept before.
// True when kept.
bool keepTerminalSession(int stateDir, std::string_view agentCommand, uint64_t device,
                         std::string_view session);

// The session kept for `agentCommand` on the terminal `device`, or "" when
// none is kept (or what is kept is no session: a symbolic link, another kind
// of file, more than a session id). Nothing is created.
std::string terminalSessionOf(int stateDir, std::string_view agentCommand, uint64_t device);

// Carries out `n.onTerminal` for `agentCommand` on the terminal `device`
// (nothing without one): kRecord keeps p.S for the terminal, kRecall sets p.S
// to the session kept for it. Returns whether the notice goes on: false for
// kRecall when no session is found, true otherwise.
bool tieToTerminal(int stateDir, std::string_view agentCommand, std::optional<uint64_t> device,
                   notice& n);

}  // namespace quarvo

#endif  // QUARVO_TERMINAL_SESSION_H_
