// sys::output: a program run with a time limit, for the doctor's questions.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "sys.h"

extern char** environ;

namespace sys {

// Runs argv[0], looked up on PATH, with standard input and standard error on /dev/null and
// standard output into a pipe. It returns the output with trailing line ends cut, or nothing
// unless the program closes its output before `ms` runs out and exits with status 0. About the
// first 4096 bytes are kept; later reads are drained and dropped.
std::optional<std::string> output(const std::vector<const char*>& argv, int ms) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> args;
  for (const char* a : argv) args.push_back(const_cast<char*>(a));
  args.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), ::environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end is closed so that a read sees end of file once the child's
  // output closes.
  closeFd(fds[1]);
  const Fd in(fds[0]);
  if (rc != 0) return std::nullopt;
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  bool done = false;
  while (!done) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{in.get(), POLLIN, 0};
    if (::poll(&p, 1, int(left.count())) <= 0) continue;  // EINTR too: the deadline decides
    char buf[512];
    ssize_t n = retry([&] { return ::read(in.get(), buf, sizeof buf); });
    if (n <= 0) done = true;
    if (n > 0 && text.size() < 4096) text.append(buf, size_t(n));
  }
  // A child that has not closed its output by the deadline is killed, so the wait below cannot
  // block.
  if (!done) ::kill(pid, SIGKILL);
  int status = 0;
  if (retry([&] { return ::waitpid(pid, &status, 0); }) != pid || !done || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return std::nullopt;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace sys
