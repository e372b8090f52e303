// Programs run by the tests: any program with a time limit, the built hook
// (through the emulator of a cross build), and a pseudo-terminal to write to.
#ifndef QUARVO_TESTS_UTIL_PROGRAMS_H_
#define QUARVO_TESTS_UTIL_PROGRAMS_H_

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testutil {

struct Result {
  int status = -1;  // exit status, or -1 when killed by a signal
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] the program) with exactly `envp` as its environment and
// `input` on standard input; fails the test if it runs longer than `timeoutSec`.
// With `terminal`, the program starts a session of its own whose controlling
// terminal is that terminal device, or none when it is empty.
Result runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& envp,
                  std::string_view input, int timeoutSec = 30,
                  const std::optional<std::string>& terminal = std::nullopt);

// The command line that runs the built quarvo-hook with `args`: the binary,
// preceded by the emulator that runs it when the build is a cross build.
std::vector<std::string> hookCommand(const std::vector<std::string>& args);

// True when hookCommand starts the hook through an emulator.
bool hookEmulated();

// A pseudo-terminal in raw mode. The test holds the slave side open (not
// blocking), so the master keeps what a program wrote after it has gone.
struct Pty {
  int master = -1, slave = -1;
  std::string path;  // the slave's device, for a program to open
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  // Everything written to the terminal so far (waits 200 ms for more).
  std::string drain();
  // Writes to the slave until the terminal takes no more, also after the
  // kernel has had time to move what it holds along; the bytes written.
  size_t fill();
};

}  // namespace testutil

#endif  // QUARVO_TESTS_UTIL_PROGRAMS_H_
