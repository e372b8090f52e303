// The command line the agents' settings run for each hook event, run through
// the shells agents start hooks with: with the program on PATH it is the
// program's run, output and status; without it, nothing at all and status 0.
// And install and doctor on settings holding it and the older plain form.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "agents/rows.h"
#include "hook_command.h"
#include "util/files.h"
#include "util/programs.h"

using testutil::TempDir;

namespace {

const char kEvent[] = R"({"session_id":"s1","cwd":"/work/app","hook_event_name":"UserPromptSubmit"})";

// The shells the agents run a hook's command line with (`sh -c`, `bash -c`).
std::vector<std::string> shells() {
  std::vector<std::string> found;
  for (const char* s : {"/bin/sh", "/bin/dash", "/bin/bash"}) {
    if (access(s, X_OK) == 0) found.push_back(s);
  }
  return found;
}

testutil::Result runLine(const std::string& shell, const std::string& line, const std::string& path,
                         const std::string& home) {
  return testutil::runProgram({shell, "-c", line}, {{"PATH", path}, {"HOME", home}, {"TERM_PROGRAM", "Quarvo"}},
                              kEvent);
}

TEST(HookCommandLine, WithoutTheProgramNothingHappens) {
  TempDir home;
  const std::string empty = home / "empty";
  ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
  // A folder by the program's name is no program either.
  ASSERT_EQ(mkdir((empty + "/quarvo-hook").c_str(), 0700), 0);
  for (const std::string& shell : shells()) {
    for (const std::string& path : {empty, std::string("/nonexistent"), empty + ":/usr/bin:/bin"}) {
      SCOPED_TRACE(shell + " PATH=" + path);
      for (const quarvo::agent& a : quarvo::agents()) {
        const testutil::Result r = runLine(shell, quarvo::hookCommandLine(a.command, a.drainInput), path, home.path());
        EXPECT_EQ(r.status, 0) << a.command;
        EXPECT_EQ(r.out, "") << a.command;
        EXPECT_EQ(r.err, "") << a.command;
      }
    }
    // The plain older form is what the agents reported as a failure.
    EXPECT_EQ(runLine(shell, "quarvo-hook claude", empty, home.path()).status, 127) << shell;
  }
}

TEST(HookCommandLine, WithTheProgramItRunsInTheShellsPlace) {
  TempDir home;
  const std::string bin = home / "bin";
  ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
  // A stand-in that shows its arguments, its input, and whether its parent is
  // the one that started the shell (the shell replaced, not waiting).
  testutil::writeFile(bin + "/quarvo-hook",
                      "#!/bin/sh\nprintf '%s|' \"$@\"; cat; echo \"|$PPID\"; echo err >&2; exit 3\n", 0700);
  for (const std::string& shell : shells()) {
    SCOPED_TRACE(shell);
    const testutil::Result r = runLine(shell, quarvo::hookCommandLine("codex"), bin + ":/usr/bin:/bin", home.path());
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "err\n");
    EXPECT_EQ(r.out, "codex|" + std::string(kEvent) + "|" + std::to_string(getpid()) + "\n");
  }
}

TEST(HookCommandLine, TheRealProgramAnswersAsWhenRunDirectly) {
  if (testutil::hookEmulated()) GTEST_SKIP() << "the shell cannot start the cross-built program";
  testutil::LinkedHome linked;
  const std::string bin = linked.home / "bin";
  ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
  ASSERT_EQ(symlink(testutil::hookCommand({}).back().c_str(), (bin + "/quarvo-hook").c_str()), 0);
  const testutil::Result direct = testutil::runProgram(
      testutil::hookCommand({"claude"}), {{"HOME", linked.home.path()}, {"TERM_PROGRAM", "Quarvo"}}, kEvent);
  ASSERT_NE(direct.out, "");
  for (const std::string& shell : shells()) {
    SCOPED_TRACE(shell);
    const testutil::Result r = runLine(shell, quarvo::hookCommandLine("claude"), bin, linked.home.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, direct.out);
  }
}

// A HOME with Claude Code installed and the program on PATH.
class Forms : public ::testing::Test {
 protected:
  TempDir home;
  std::string bin = home / "bin";
  std::string settings = home / ".claude/settings.json";
  std::map<std::string, std::string> env;

  void SetUp() override {
    ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((home / ".claude").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((home / ".quarvo").c_str(), 0700), 0);
    testutil::writeFile(home / ".quarvo/hook.conf", "always = 1\n");
    ASSERT_EQ(symlink(testutil::hookCommand({}).back().c_str(), (bin + "/quarvo-hook").c_str()), 0);
    testutil::writeFile(bin + "/claude", "#!/bin/sh\n", 0700);
    env = {{"HOME", home.path()}, {"PATH", bin + ":/usr/bin:/bin"}};
  }

  testutil::Result run(const std::vector<std::string>& args) {
    return testutil::runProgram(testutil::hookCommand(args), env, "");
  }

  // Claude Code's events, each running the command `commandFor(event)`.
  template <class F>
  void writeBlock(F commandFor) {
    const quarvo::agent& a = *quarvo::findAgent("claude");
    std::string block = "{\"hooks\": {\n";
    for (size_t i = 0; i < a.events.size(); ++i) {
      const std::string e(a.events[i]);
      const bool tool = std::find(a.toolEvents.begin(), a.toolEvents.end(), e) != a.toolEvents.end();
      block += "  \"" + e + "\": [{";
      if (tool) block += "\"matcher\": \"" + std::string(a.matcher) + "\", ";
      block += "\"hooks\": [{\"type\": \"command\", \"command\": \"" + commandFor(i, e) + "\"}]}]";
      block += i + 1 < a.events.size() ? ",\n" : "\n";
    }
    testutil::writeFile(settings, block + "}}\n");
  }
};

TEST_F(Forms, DoctorReadsTodaysFormAndTheOlderOne) {
  writeBlock([](size_t i, const std::string&) {
    return i % 2 ? quarvo::hookCommandLine("claude") : std::string("/usr/local/bin/quarvo-hook claude");
  });
  testutil::Result r = run({"doctor"});
  EXPECT_NE(r.out.find("ok      Claude Code: registered in " + settings), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("events missing"), std::string::npos) << r.out;

  // A command that does more than run ours is no registration of ours.
  writeBlock([](size_t, const std::string& e) {
    return e == "Stop" ? std::string("quarvo-hook claude --debug") : quarvo::hookCommandLine("claude");
  });
  r = run({"doctor"});
  EXPECT_NE(r.out.find("events missing: Stop"), std::string::npos) << r.out;
}

TEST_F(Forms, InstallBringsTheOlderFormUpToDateAndUninstallTakesItOut) {
  writeBlock([](size_t, const std::string&) { return std::string("quarvo-hook claude"); });
  const size_t events = quarvo::findAgent("claude")->events.size();
  testutil::Result r = run({"install", "claude"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("updated " + settings + " (" + std::to_string(events) + " entries brought up to date)"),
            std::string::npos)
      << r.out;
  const std::string text = testutil::readFile(settings);
  EXPECT_EQ(text.find("\"quarvo-hook claude\""), std::string::npos) << text;
  size_t ours = 0;
  for (size_t at = 0; (at = text.find(quarvo::hookCommandLine("claude"), at)) != std::string::npos; ++at) ++ours;
  EXPECT_EQ(ours, events) << text;
  r = run({"install", "claude"});
  EXPECT_NE(r.out.find("already in place"), std::string::npos) << r.out;

  r = run({"uninstall", "claude"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(run({"doctor"}).out.find("Claude Code: installed, but the hook is not registered"), std::string::npos);
}

}  // namespace

namespace {

// Starts `shell -c line` with PATH=`path` and its standard input a pipe,
// waits `waitMs` (time for a shell that does not read to end), then writes
// `input` whole and closes it. The write's errno (0 when all went in) and
// the shell's exit status.
std::pair<int, int> writeAfterStart(const std::string& shell, const std::string& line, const std::string& path,
                                    const std::string& input, int waitMs) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, -1};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[0], 0);
    close(fds[0]);
    close(fds[1]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    const std::string env = "PATH=" + path;
    char* const argv[] = {const_cast<char*>(shell.c_str()), const_cast<char*>("-c"), const_cast<char*>(line.c_str()),
                          nullptr};
    char* const envp[] = {const_cast<char*>(env.c_str()), nullptr};
    execve(shell.c_str(), argv, envp);
    _exit(127);
  }
  close(fds[0]);
  usleep(useconds_t(waitMs) * 1000);
  void (*old)(int) = signal(SIGPIPE, SIG_IGN);
  int err = 0;
  for (size_t sent = 0; sent < input.size();) {
    const ssize_t k = write(fds[1], input.data() + sent, input.size() - sent);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) {
      err = errno;
      break;
    }
    sent += size_t(k);
  }
  close(fds[1]);
  signal(SIGPIPE, old);
  int status = 0;
  waitpid(pid, &status, 0);
  return {err, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace

// An agent that writes the event once the hook has started (Command Code)
// fails on a write to a hook already gone: the draining form takes the whole
// input without the program, the plain form does not.
TEST(HookCommandLine, TheDrainingFormTakesTheWholeInputWithoutTheProgram) {
  TempDir home;
  const std::string event = std::string(kEvent) + std::string(1 << 20, ' ');
  for (const std::string& shell : shells()) {
    SCOPED_TRACE(shell);
    EXPECT_EQ(writeAfterStart(shell, quarvo::hookCommandLine("commandcode", true), "/usr/bin:/bin", event, 300),
              std::make_pair(0, 0));
    EXPECT_EQ(writeAfterStart(shell, quarvo::hookCommandLine("commandcode"), "/usr/bin:/bin", event, 300),
              std::make_pair(EPIPE, 0));
  }
  // Both forms are ours, for install and doctor.
  EXPECT_TRUE(quarvo::isOurCommand(quarvo::hookCommandLine("commandcode", true), "commandcode"));
  EXPECT_TRUE(quarvo::isOurCommand(quarvo::hookCommandLine("commandcode"), "commandcode"));
  EXPECT_FALSE(quarvo::isOurCommand(quarvo::hookCommandLine("commandcode", true), "claude"));
}
