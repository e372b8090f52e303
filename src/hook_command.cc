#include "hook_command.h"

namespace quarvo {

namespace {

constexpr std::string_view kProgram = "quarvo-hook";
// Both halves of the command line around the agent's command. `command -v` is
// a shell builtin that looks the program up on PATH without running anything;
// `exec` leaves no shell waiting behind the program.
constexpr std::string_view kBefore = "command -v quarvo-hook >/dev/null && exec quarvo-hook ";
constexpr std::string_view kAfter = " || exit 0";
constexpr std::string_view kAfterDrain = " || { cat >/dev/null 2>&1; exit 0; }";

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// The older form: `quarvo-hook <agentCommand>`, the program bare or by a path.
bool isPlainCommand(std::string_view s, std::string_view agentCommand) {
  std::string_view program;
  if (!s.empty() && (s.front() == '"' || s.front() == '\'')) {
    const size_t end = s.find(s.front(), 1);
    if (end == std::string_view::npos) return false;
    program = s.substr(1, end - 1);
    s.remove_prefix(end + 1);
  } else {
    size_t end = 0;
    while (end < s.size() && !space(s[end])) ++end;
    program = s.substr(0, end);
    s.remove_prefix(end);
  }
  if (s.empty() || !space(s.front())) return false;
  const size_t slash = program.rfind('/');
  if (slash != std::string_view::npos) program.remove_prefix(slash + 1);
  return program == kProgram && trim(s) == agentCommand;
}

}  // namespace

std::string hookCommandLine(std::string_view agentCommand, bool drain) {
  const std::string_view after = drain ? kAfterDrain : kAfter;
  std::string line;
  line.reserve(kBefore.size() + agentCommand.size() + after.size());
  line += kBefore;
  line += agentCommand;
  line += after;
  return line;
}

bool isOurCommand(std::string_view command, std::string_view agentCommand) {
  const std::string_view s = trim(command);
  for (std::string_view after : {kAfter, kAfterDrain}) {
    if (s.size() == kBefore.size() + agentCommand.size() + after.size() && s.starts_with(kBefore) &&
        s.ends_with(after) && s.substr(kBefore.size(), agentCommand.size()) == agentCommand)
      return true;
  }
  return isPlainCommand(s, agentCommand);
}

}  // namespace quarvo
