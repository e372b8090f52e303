// The agents this program serves, one row each: the command that names it,
// how its event is translated, how the payload is encoded, and where the
// result goes. Adding an agent is adding its translation unit and a row.
#ifndef QUARVO_AGENTS_H_
#define QUARVO_AGENTS_H_

#include <optional>
#include <string>
#include <string_view>

#include "encode.h"
#include "event.h"

namespace quarvo {

// Where an agent's encoded result goes.
enum class destination {
  kStdout,    // the output line, for an agent that hands it on to the terminal
  kTerminal,  // the bare sequence, written to the controlling terminal by the hook
  kAncestor,  // the bare sequence, written by the hook to the terminal of the nearest
              // process above it that has one: for agents that start hooks detached
};

struct agent {
  std::string_view command;  // the first argument that runs it
  translation (*translate)(std::string_view event);
  std::optional<std::string> (*encode)(const payload& p, const linkKey* key);
  destination to;
};

// The row whose command is `command`, or nullptr.
const agent* findAgent(std::string_view command);

}  // namespace quarvo

#endif  // QUARVO_AGENTS_H_
