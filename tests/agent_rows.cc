// Prints the agent rows for the scripts that go over every agent (the fault
// sweep): one line each, the command and where its output goes.
#include <cstdio>
#include <string>

#include "agents/rows.h"

int main() {
  for (const quarvo::agent& a : quarvo::agents()) {
    const std::string command(a.command);
    const char* to = a.to == quarvo::destination::kStdout     ? "stdout"
                     : a.to == quarvo::destination::kTerminal ? "terminal"
                                                              : "ancestor";
    std::printf("%s %s\n", command.c_str(), to);
  }
  return 0;
}
