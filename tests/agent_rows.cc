// Prints the agent rows for the scripts that go over every agent (the fault
// sweep): one line each, the command and where its output goes.
#include <cstdio>
#include <string>

#include "agents.h"

int main() {
  for (const quarvo::agent& a : quarvo::agents()) {
    const std::string command(a.command);
    std::printf("%s %s\n", command.c_str(), a.to == quarvo::destination::kStdout ? "stdout" : "terminal");
  }
  return 0;
}
