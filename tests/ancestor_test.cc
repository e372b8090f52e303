// The ancestor route on real processes: an "agent" process that takes a
// pseudo-terminal as its controlling terminal, below it a chain of detached
// processes (each in a session of its own, as agents start their hooks), and
// at the bottom the hook, which writes through the route.
#include "ancestor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "util/programs.h"

namespace quarvo {
namespace {

constexpr uid_t kOther = 65534;  // nobody
const std::string kBytes = "\x1b]777;quarvo-link;eyJ2IjoxfQ\x07";

// What each process of the chain may change before it goes on.
struct chain {
  int depth = 1;                     // detached processes from the agent down to the hook
  std::function<void()> agent = {};  // in the agent, after it took the terminal
  std::function<void(int)> between = {};  // in the detached process at that depth (1 = the hook's top)
};

// Exit statuses of the hook.
constexpr int kFine = 0, kTookTerminal = 3, kSetupFailed = 4;

// Runs the chain under a fresh agent on `pty`; the exit status of the hook.
int runChain(testutil::Pty& pty, const chain& c) {
  const pid_t agent = fork();
  if (agent == 0) {
    if (setsid() < 0) _exit(kSetupFailed);
    const int tty = open(pty.path.c_str(), O_RDWR | O_NOCTTY);
    if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(kSetupFailed);
    if (c.agent) c.agent();
    for (int level = 1; level <= c.depth; ++level) {
      const pid_t child = fork();
      if (child < 0) _exit(kSetupFailed);
      if (child > 0) {
        int status;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) _exit(kSetupFailed);
        _exit(WEXITSTATUS(status));
      }
      if (setsid() < 0) _exit(kSetupFailed);
      if (c.between) c.between(level);
    }
    writeAncestorTerminal(kBytes);
    // The write must not have made the terminal the hook's own.
    if (open("/dev/tty", O_WRONLY | O_NOCTTY) >= 0) _exit(kTookTerminal);
    _exit(kFine);
  }
  int status = -1;
  EXPECT_EQ(waitpid(agent, &status, 0), agent);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(AncestorRoute, ReachesTheNearestControllingTerminalUpToTheBound) {
  struct Case {
    const char* what;
    int depth;
    bool reaches;
  } cases[] = {
      {"the hook's parent has it", 1, true},
      {"a few processes up", 3, true},
      {"the last process within reach", kMaxAncestorSteps - 1, true},
      {"one process too far", kMaxAncestorSteps, false},
  };
  for (const Case& c : cases) {
    testutil::Pty pty;
    EXPECT_EQ(runChain(pty, {.depth = c.depth}), kFine) << c.what;
    EXPECT_EQ(pty.drain(), c.reaches ? kBytes : "") << c.what;
  }
}

TEST(AncestorRoute, FindsTheTerminalWhenTheAgentsOwnDescriptorsAreElsewhere) {
  testutil::Pty pty;
  const chain c{.depth = 2, .agent = [] {
                  const int null = open("/dev/null", O_RDWR);
                  for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
                }};
  EXPECT_EQ(runChain(pty, c), kFine);
#if defined(__linux__)  // found by the pseudo-terminal's own name
  EXPECT_EQ(pty.drain(), kBytes);
#endif
}

TEST(AncestorRoute, WritesNothingWhereAnotherUserComesIn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run processes as another user";
  struct Case {
    const char* what;
    chain c;
    std::function<void(testutil::Pty&)> prepare = {};
  } cases[] = {
      // The device open to all, so that only the route's own rule keeps it out.
      {"the hook runs as another user than the agent",
       {.depth = 2, .between = [](int level) {
          if (level == 2 && setuid(kOther) != 0) _exit(kSetupFailed);
        }},
       [](testutil::Pty& pty) { ASSERT_EQ(fchmod(pty.slave, 0666), 0); }},
      {"a process on the way runs as another user",
       {.depth = 3, .between = [](int level) {
          if (level == 1 && seteuid(kOther) != 0) _exit(kSetupFailed);
          if (level == 2 && seteuid(0) != 0) _exit(kSetupFailed);
        }}},
      {"the terminal device is another user's",
       {.depth = 2},
       [](testutil::Pty& pty) { ASSERT_EQ(fchown(pty.slave, kOther, kOther), 0); }},
  };
  for (Case& c : cases) {
    testutil::Pty pty;
    if (c.prepare) c.prepare(pty);
    EXPECT_EQ(runChain(pty, c.c), kFine) << c.what;
    EXPECT_EQ(pty.drain(), "") << c.what;
  }
}

TEST(AncestorRoute, NoSuchProcessOpensNothing) {
  EXPECT_EQ(openAncestorTerminal(0x7ffffff0, getuid()), -1);
  EXPECT_EQ(openAncestorTerminal(0, getuid()), -1);
  EXPECT_EQ(openAncestorTerminal(-1, getuid()), -1);
}

}  // namespace
}  // namespace quarvo
