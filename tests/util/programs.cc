/*
 * Starts child processes and a pseudo-terminal for the tests. runProgram forks and wires three
 * close-on-exec pipes to the child's standard streams, optionally with a new session and
 * controlling terminal. It then polls, feeding input without blocking while it collects standard
 * output and error until both close, and kills the child once the deadline passes. hookCommand
 * builds the argv that runProgram expects from build definitions. Pty opens a raw master and slave
 * pair and keeps the slave open, so drain can read output after the writer has exited.
 */
#include "util/programs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <thread>

namespace testutil {

std::vector<std::string> hookCommand(const std::vector<std::string>& args) {
#ifdef QUARVO_HOOK_EMULATOR
  // With an emulator, argv[0] is the emulator and the hook binary becomes its first argument.
  std::vector<std::string> argv = {QUARVO_HOOK_EMULATOR};
#else
  std::vector<std::string> argv;
#endif
  argv.push_back(QUARVO_HOOK_BIN);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// A constant, not a look at a global, so that other files' static data may use it.
bool hookEmulated() {
#ifdef QUARVO_HOOK_EMULATOR
  return true;
#else
  return false;
#endif
}

Result runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& envp,
                  std::string_view input, int timeoutSec, const std::optional<std::string>& terminal) {
  int in[2], out[2], err[2];
  // pipe() and FD_CLOEXEC rather than pipe2(), which macOS lacks; the tests
  // start no threads, so no other fork can inherit the ends in between.
  for (int* p : {in, out, err}) {
    if (pipe(p) != 0) throw std::runtime_error("pipe failed");
    fcntl(p[0], F_SETFD, FD_CLOEXEC);
    fcntl(p[1], F_SETFD, FD_CLOEXEC);
  }
  std::vector<std::string> envStrings;
  // A std::map iterates in key order, so the environment is sorted by name; values pass as given,
  // with no shell involved.
  for (const auto& [k, v] : envp) envStrings.push_back(k + "=" + v);
  std::vector<char*> cargv, cenv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  // These pointers point into argv and envStrings, which stay alive until after execve.
  for (auto& e : envStrings) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (terminal) {
      // A new session has no controlling terminal; the first terminal its
      // leader opens becomes it.
      if (setsid() < 0) _exit(126);
      if (!terminal->empty()) {
        int t = open(terminal->c_str(), O_RDWR);
        if (t < 0) _exit(126);
        close(t);
      }
    }
    // dup2 clears FD_CLOEXEC on the new descriptor, so 0, 1 and 2 survive execve while the
    // original pipe ends close on it.
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execve(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  // The parent closes the child's ends so that its reads see end of file once the child has closed
  // its own.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // With SIGPIPE ignored, writing to a child that stopped reading returns an error that ends the
  // input, instead of killing the test process; the setting lasts for the rest of the process.
  signal(SIGPIPE, SIG_IGN);
  // A non-blocking write never stalls the loop while the child waits for its output pipes to be
  // drained.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  Result r;
  size_t sent = 0;
  bool inOpen = true, outOpen = true, errOpen = true;
  // Empty input closes standard input at once, so the child reads end of file.
  if (input.empty()) {
    close(in[1]);
    inOpen = false;
  }
  time_t deadline = time(nullptr) + timeoutSec;
  char buf[65536];
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    int iOut = -1, iErr = -1, iIn = -1;
    if (outOpen) { fds[n] = {out[0], POLLIN, 0}; iOut = n++; }
    if (errOpen) { fds[n] = {err[0], POLLIN, 0}; iErr = n++; }
    if (inOpen) { fds[n] = {in[1], POLLOUT, 0}; iIn = n++; }
    // The deadline is checked each round, and time() counts whole seconds with poll waking at
    // least once a second, so a run can go about a second past timeoutSec. Status -2 marks a
    // timeout, apart from -1.
    if (time(nullptr) > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      ADD_FAILURE() << "program did not finish within " << timeoutSec << " s";
      r.status = -2;
      break;
    }
    // On EINTR the loop simply runs again; any other poll error ends collection, and the child is
    // still waited for below.
    if (poll(fds, n, 1000) < 0 && errno != EINTR) break;
    // Any revents, POLLHUP included, triggers a read; a return of 0 (end of file) or an error
    // marks the stream closed.
    if (iOut >= 0 && fds[iOut].revents) {
      ssize_t k = read(out[0], buf, sizeof buf);
      if (k > 0) r.out.append(buf, size_t(k)); else outOpen = false;
    }
    if (iErr >= 0 && fds[iErr].revents) {
      ssize_t k = read(err[0], buf, sizeof buf);
      if (k > 0) r.err.append(buf, size_t(k)); else errOpen = false;
    }
    if (iIn >= 0 && fds[iIn].revents) {
      // At most 64 KiB per round; a partial write just advances sent.
      ssize_t k = write(in[1], input.data() + sent, std::min<size_t>(input.size() - sent, 1 << 16));
      if (k > 0) sent += size_t(k);
      // Closing once everything is sent gives the child end of file; an error such as EPIPE drops
      // whatever input is left.
      if (k < 0 || sent == input.size()) {
        close(in[1]);
        inOpen = false;
      }
    }
  }
  if (inOpen) close(in[1]);
  close(out[0]);
  close(err[0]);
  // After a timeout the child has already been reaped, so it is not waited for again.
  if (r.status != -2) {
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  return r;
}

Pty::Pty() {
  // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
  master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  EXPECT_GE(master, 0);
  EXPECT_EQ(grantpt(master), 0);
  EXPECT_EQ(unlockpt(master), 0);
  // grantpt and unlockpt must come before the slave is opened; ptsname's result is copied into
  // path at once.
  path = ptsname(master);
  slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  EXPECT_GE(slave, 0);
  termios t;
  tcgetattr(slave, &t);
  // Raw mode passes bytes through unchanged, with no echo and no newline translation.
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
}

Pty::~Pty() {
  close(slave);
  close(master);
}

std::string Pty::drain() {
  std::string out;
  char buf[8192];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    // Returns after 200 ms pass with nothing new, so a call lasts at least 200 ms past the last
    // byte it reads.
    if (poll(&p, 1, 200) <= 0) return out;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return out;
    out.append(buf, size_t(n));
  }
}

size_t Pty::fill() {
  const std::string chunk(4096, '.');
  size_t total = 0;
  // Five failed writes in a row, 20 ms apart, count as full; any success resets the count, so room
  // the kernel frees by moving bytes toward the master is filled again.
  for (int idle = 0; idle < 5;) {
    ssize_t n = write(slave, chunk.data(), chunk.size());
    if (n > 0) {
      total += size_t(n);
      idle = 0;
    } else {
      ++idle;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return total;
}

}  // namespace testutil
