// The built binary must never hang or crash, whatever stands in the state
// directory and however large or deep the event is: named pipes in place of
// the files and directories it opens, events of deeply nested arrays and
// objects, and events at and beyond the 32 MiB limit. Every run must end with
// status 0 and nothing on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "hook.h"
#include "util/files.h"
#include "util/programs.h"
#include "util/wire.h"

using testutil::TempDir;

namespace {

// Each run gets this many seconds before it counts as hung; runProgram takes it as its timeout and
// bytesConsumed uses it as its own deadline.
constexpr int kTimeoutSec = 120;
// Home::session is built from this id, so the snapshot checks look at the directory that a run on
// these samples writes to.
const std::string kSession = "5f0c2a9e-7d41-4c1b-9a53-2e8f6d0b7c11";  // that of the samples
const std::string kEditedFile = "/home/dev/app/main.py";               // that of post-tool-use-edit.json

using testutil::snapshotName;

// lstat is used so that a symbolic link at the path is not followed: only an entry that is itself
// a named pipe counts, and a missing entry gives false.
bool isFifo(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// A failed ASSERT here returns only from this helper, so the caller's loop checks HasFatalFailure
// after set-up.
void makeFifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path; }

// Sets both the access and the modification time to 3 * 86400 = 259200 seconds ago, with
// AT_SYMLINK_NOFOLLOW, so that a session start treats the entry as old enough to sweep.
void setOld(const std::string& path) {
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = time(nullptr) - 3 * 86400;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A home with a state directory, set up by each case.
struct Home {
  // Members are initialised in declaration order, so state, base and session each build on the one
  // above; reordering them would build paths from empty strings.
  TempDir dir;
  std::string state = dir / ".quarvo";
  std::string base = state + "/base";
  std::string session = base + "/" + kSession;
  // Only the state directory is made; base and the session directory are left for each case to
  // create or to replace with a pipe.
  Home() { mkdir(state.c_str(), 0700); }
  // Writes a socket file and a key into the state directory. In the cases below, a run with both
  // present writes output even without hook.conf.
  void linkUp() {
    testutil::makeSocketFile(state + "/link.sock");
    testutil::writeFile(state + "/link.key", "0123456789abcdef0123456789ABCDEF");
  }
};

// Every run must exit 0 with nothing on standard error. TERM_PROGRAM defaults to "Quarvo", and a
// case passes "xterm-256color" for a run that has no link.
testutil::Result hook(const Home& home, std::string_view input, const std::string& term = "Quarvo") {
  testutil::Result r = testutil::runProgram(testutil::hookCommand({"claude"}),
                                            {{"HOME", home.dir.path()}, {"TERM_PROGRAM", term}}, input,
                                            kTimeoutSec);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  return r;
}

// The payload text of an output line, or "" when the line is not one.
std::string payloadOf(const std::string& out) {
  // payloadOfLine throws on output that is not a payload line; the catch turns that into a test
  // failure with "" as the result, so the loop goes on to the later cases.
  try {
    return testutil::payloadOfLine(out);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
    return "";
  }
}

// A payload counts as signed when it carries an "h" string member, found by text alone.
bool signedPayload(const std::string& payload) { return payload.find(",\"h\":\"") != std::string::npos; }

// Named pipes where the program opens or looks up a file or directory: every
// open must be non-blocking, and a pipe is never mistaken for what it replaces.
TEST(Hang, NamedPipesInTheStateDirectory) {
  // Computed once and captured by reference in the lambdas that use [&].
  const std::string name = snapshotName(kEditedFile);
  struct Case {
    const char* what;
    std::function<void(Home&)> setUp;
    const char* sample;
    std::string term;
    std::function<void(Home&, const std::string& out)> check;
  } cases[] = {
      {"link.key is a pipe: the line goes out unsigned",
       [](Home& h) {
         h.linkUp();
         unlink((h.state + "/link.key").c_str());
         makeFifo(h.state + "/link.key");
       },
       "stop.json", "Quarvo",
       [](Home&, const std::string& out) {
         std::string p = payloadOf(out);
         EXPECT_NE(p.find("\"e\":\"stop\""), std::string::npos) << p;
         EXPECT_FALSE(signedPayload(p)) << p;
       }},
      {"hook.conf is a pipe in an unlinked run: refused, no output",
       [](Home& h) { makeFifo(h.state + "/hook.conf"); }, "stop.json", "xterm-256color",
       [](Home&, const std::string& out) { EXPECT_EQ(out, ""); }},
      {"link.sock is a pipe: not a link, hook.conf keeps the run going unsigned",
       [](Home& h) {
         makeFifo(h.state + "/link.sock");
         testutil::writeFile(h.state + "/link.key", "0123456789abcdef0123456789ABCDEF");
         testutil::writeFile(h.state + "/hook.conf", "always=1\n");
       },
       "user-prompt-submit.json", "Quarvo",
       [](Home&, const std::string& out) { EXPECT_FALSE(signedPayload(payloadOf(out))); }},
      {"link.sock and link.key are pipes and hook.conf is absent: no output",
       [](Home& h) {
         makeFifo(h.state + "/link.sock");
         makeFifo(h.state + "/link.key");
       },
       "user-prompt-submit.json", "Quarvo", [](Home&, const std::string& out) { EXPECT_EQ(out, ""); }},
      {"a pipe at the final snapshot path counts as the snapshot and stays",
       [&](Home& h) {
         h.linkUp();
         ASSERT_EQ(mkdir(h.base.c_str(), 0700), 0);
         ASSERT_EQ(mkdir(h.session.c_str(), 0700), 0);
         makeFifo(h.session + "/" + name);
       },
       "post-tool-use-edit.json", "Quarvo",
       [&](Home& h, const std::string& out) {
         EXPECT_NE(payloadOf(out).find("\"n\":\"" + name + "\""), std::string::npos);
         EXPECT_TRUE(isFifo(h.session + "/" + name));
         EXPECT_EQ(testutil::listDir(h.session), std::vector<std::string>{name}) << "no temporary file";
       }},
      {"a pipe in place of the session directory: no snapshot",
       [](Home& h) {
         h.linkUp();
         ASSERT_EQ(mkdir(h.base.c_str(), 0700), 0);
         makeFifo(h.session);
       },
       "post-tool-use-edit.json", "Quarvo",
       [](Home& h, const std::string& out) {
         std::string p = payloadOf(out);
         EXPECT_NE(p.find("\"e\":\"edit\""), std::string::npos) << p;
         EXPECT_EQ(p.find("\"n\":"), std::string::npos) << p;
         EXPECT_EQ(testutil::listDir(h.base), std::vector<std::string>{kSession});
       }},
      {"a pipe in place of the base directory: no snapshot",
       [](Home& h) {
         h.linkUp();
         makeFifo(h.base);
       },
       "post-tool-use-edit.json", "Quarvo",
       [](Home& h, const std::string& out) {
         EXPECT_EQ(payloadOf(out).find("\"n\":"), std::string::npos);
         EXPECT_TRUE(isFifo(h.base));
       }},
      {"a prompt with a pipe in place of the session directory",
       [](Home& h) {
         h.linkUp();
         ASSERT_EQ(mkdir(h.base.c_str(), 0700), 0);
         makeFifo(h.session);
       },
       "user-prompt-submit.json", "Quarvo",
       [](Home&, const std::string& out) { EXPECT_NE(payloadOf(out), ""); }},
      {"a session end removes a session directory holding a pipe",
       [](Home& h) {
         h.linkUp();
         ASSERT_EQ(mkdir(h.base.c_str(), 0700), 0);
         ASSERT_EQ(mkdir(h.session.c_str(), 0700), 0);
         ASSERT_EQ(mkdir((h.session + "/sub").c_str(), 0700), 0);
         makeFifo(h.session + "/pipe");
         makeFifo(h.session + "/sub/pipe");
       },
       "session-end.json", "Quarvo",
       [](Home& h, const std::string& out) {
         EXPECT_NE(payloadOf(out), "");
         EXPECT_FALSE(testutil::exists(h.session));
       }},
      {"a session start sweeps an old directory holding a pipe and skips an old pipe",
       [](Home& h) {
         h.linkUp();
         ASSERT_EQ(mkdir(h.base.c_str(), 0700), 0);
         ASSERT_EQ(mkdir((h.base + "/old").c_str(), 0700), 0);
         makeFifo(h.base + "/old/pipe");
         makeFifo(h.base + "/old-pipe");
         setOld(h.base + "/old");
         setOld(h.base + "/old-pipe");
       },
       "session-start.json", "Quarvo",
       [](Home& h, const std::string& out) {
         EXPECT_NE(payloadOf(out), "");
         EXPECT_EQ(testutil::listDir(h.base), std::vector<std::string>{"old-pipe"});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh Home for each case, so no pipe or directory carries over from one case to the next.
    Home h;
    c.setUp(h);
    // An ASSERT inside a setUp lambda returns only from that lambda, so this stops the test before
    // the hook runs on a half-built directory; it also skips every later case.
    if (HasFatalFailure()) return;
    c.check(h, hook(h, testutil::sample(c.sample), c.term).out);
  }
}

// Nesting far deeper than any recursion could follow, in members that the
// decoder skips and in members it decodes as records.
TEST(Hang, DeeplyNestedEvents) {
  // 2 << 20 = 2,097,152 brackets on each side, so arrays holds 4,194,304 bytes.
  const size_t depth = 2 << 20;  // 4 MiB of brackets
  const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
  std::string objects;
  objects.reserve(4 << 20);
  // Each level is the 5 bytes of {"a": plus its closing brace. 4,194,304 / 6 + 1 = 699,051 levels
  // give 4,194,307 bytes with the final 1, which is at least 4 MiB as asserted below.
  const size_t levels = (4 << 20) / 6 + 1;  // {"a": ... } is 6 bytes a level
  for (size_t i = 0; i < levels; ++i) objects += "{\"a\":";
  objects += "1";
  objects.append(levels, '}');
  ASSERT_GE(objects.size(), size_t(4) << 20);

  // A shared prefix that sets the session and the working directory. Its trailing comma lets each
  // case append its own members and closing brace.
  const std::string head = "{\"session_id\":\"s1\",\"cwd\":\"/w\",";
  struct Case {
    const char* what;
    std::string event;
    std::string payload;  // "" for no output
  } cases[] = {
      {"the whole event nested arrays", arrays, ""},
      {"the whole event nested objects", objects, ""},
      {"unbalanced nesting", std::string(4 << 20, '['), ""},
      {"nesting that ends in a syntax error", std::string(depth, '[') + std::string(depth - 1, ']') + "}", ""},
      {"nested arrays in an unknown member",
       head + "\"hook_event_name\":\"Stop\",\"x\":" + arrays + "}",
       "{\"v\":1,\"e\":\"stop\",\"s\":\"s1\",\"c\":\"/w\",\"b\":0}"},
      {"nested objects in a background task",
       head + "\"hook_event_name\":\"Stop\",\"background_tasks\":[{\"status\":\"running\",\"x\":" + objects + "}]}",
       "{\"v\":1,\"e\":\"stop\",\"s\":\"s1\",\"c\":\"/w\",\"b\":1}"},
      {"nested objects in the tool input",
       head + "\"hook_event_name\":\"PreToolUse\",\"tool_name\":\"Edit\",\"tool_input\":{\"x\":" + objects +
           ",\"file_path\":\"/w/a\"}}",
       "{\"v\":1,\"e\":\"pre\",\"s\":\"s1\",\"c\":\"/w\",\"f\":\"/w/a\"}"},
      {"nested arrays in the tool response and as a hunk's member",
       head + "\"hook_event_name\":\"PostToolUse\",\"tool_name\":\"Edit\",\"tool_input\":{\"file_path\":\"/w/a\"}," +
           "\"tool_response\":{\"x\":" + arrays + ",\"structuredPatch\":[{\"newStart\":2,\"y\":" + arrays +
           ",\"lines\":[\"+a\"]}]}}",
       "{\"v\":1,\"e\":\"edit\",\"s\":\"s1\",\"c\":\"/w\",\"f\":\"/w/a\",\"r\":[[2,1]]}"},
      {"nested arrays as the previous content: no snapshot",
       head + "\"hook_event_name\":\"PostToolUse\",\"tool_name\":\"Edit\",\"tool_input\":{\"file_path\":\"/w/a\"}," +
           "\"tool_response\":{\"originalFile\":" + arrays + "}}",
       "{\"v\":1,\"e\":\"edit\",\"s\":\"s1\",\"c\":\"/w\",\"f\":\"/w/a\"}"},
  };
  Home h;
  // The cases share one Home that has no link. With always=1 an unlinked run still writes, so its
  // payload is unsigned and can be compared as exact text; "" means the run must write nothing.
  testutil::writeFile(h.state + "/hook.conf", "always=1\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = hook(h, c.event).out;
    // payloadOf is called only on non-empty output, so an expected silent run is not reported as a
    // malformed line.
    EXPECT_EQ(out.empty() ? "" : payloadOf(out), c.payload);
  }
}

// Runs the binary with the file at `path` as standard input and returns where
// the input's offset stands once it has exited: how much it read.
off_t bytesConsumed(const Home& home, const std::string& path, std::string* out) {
  TempDir tmp;
  const std::string outPath = tmp / "out", errPath = tmp / "err";
  // O_CLOEXEC keeps this descriptor out of the executed program. dup2 onto 0 gives the copy no
  // close-on-exec flag, so the program still reads it as standard input.
  int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    ADD_FAILURE() << "cannot open " << path;
    return -1;
  }
  // Built before fork, so the child only uses strings that are already prepared.
  const std::string homeVar = "HOME=" + home.dir.path();
  std::vector<std::string> command = testutil::hookCommand({"claude"});
  std::vector<char*> argv;
  // argv points into command's strings, so command must stay alive until execve.
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The child's standard input shares this open file description with the parent, so the reads the
  // child makes move the offset that lseek reports below.
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // 126 marks a failed redirection and 127 a failed exec; both fail the exit check after the
    // wait.
    if (o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
    // The environment holds only HOME: no PATH and no TERM_PROGRAM.
    const char* envp[] = {homeVar.c_str(), nullptr};
    execve(argv[0], argv.data(), const_cast<char**>(envp));
    _exit(127);
  }
  int status = 0;
  const time_t deadline = time(nullptr) + kTimeoutSec;
  // Polls every 10 ms with WNOHANG so the deadline can be enforced. On a timeout the child is
  // killed and then reaped, so the status is read after it is gone.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (time(nullptr) > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "program did not finish within " << kTimeoutSec << " s";
      break;
    }
    usleep(10000);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(testutil::readFile(errPath), "");
  *out = testutil::readFile(outPath);
  // The shared offset shows how many bytes the program read before it exited.
  off_t at = lseek(in, 0, SEEK_CUR);
  close(in);
  return at;
}

// At the limit the event is taken whole; past it nothing is written, yet the
// input is read to its end (through a pipe, and as a file whose offset shows it).
TEST(Hang, EventsAtAndBeyondTheLimit) {
  const std::string event = "{\"session_id\":\"s1\",\"cwd\":\"/w\",\"hook_event_name\":\"Stop\"}";
  const std::string payload = "{\"v\":1,\"e\":\"stop\",\"s\":\"s1\",\"c\":\"/w\",\"b\":0}";
  std::string exact = event;
  // The padding takes exact to kMaxEvent bytes in total, which the first run must accept.
  exact.resize(quarvo::kMaxEvent, ' ');  // white space after the object is allowed

  Home h;
  testutil::writeFile(h.state + "/hook.conf", "always=1\n");
  EXPECT_EQ(payloadOf(hook(h, exact).out), payload) << "an event of exactly 32 MiB is accepted";
  // One byte past the limit and 8 MiB (8,388,608 bytes) past it: both runs must write nothing.
  for (size_t extra : {size_t(1), size_t(8) << 20}) {
    SCOPED_TRACE(extra);
    EXPECT_EQ(hook(h, exact + std::string(extra, ' ')).out, "");
  }

  TempDir tmp;
  const std::string big = tmp / "event";
  // A regular file is used so that, unlike a pipe, the offset left behind shows how much was read.
  testutil::writeFile(big, exact + std::string(size_t(8) << 20, ' '));
  std::string out;
  // The expected offset is the whole file, kMaxEvent plus 8 MiB: the oversized event is refused,
  // yet the input is still read to its end.
  EXPECT_EQ(bytesConsumed(h, big, &out), off_t(quarvo::kMaxEvent + (size_t(8) << 20)))
      << "the input is drained to its end";
  EXPECT_EQ(out, "");
}

}  // namespace
