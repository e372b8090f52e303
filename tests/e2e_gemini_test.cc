// The built binary as Gemini CLI runs it: `quarvo-hook gemini` with a recorded
// event on standard input, started in a session of its own, with a
// pseudo-terminal as its controlling terminal or with none. The sequence must
// reach the terminal whole and signed, standard output and standard error stay
// empty, and the snapshots are stored as for Claude Code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "util/files.h"
#include "util/programs.h"
#include "util/wire.h"

using testutil::TempDir;

namespace {

const std::string kSession = "266fee93-be7b-42a5-a31f-01e1e49d2c0d";

using testutil::snapshotName;
using testutil::verifiedSequence;

using testutil::Pty;

class Gemini : public ::testing::Test {
 protected:
  testutil::LinkedHome linked;
  const TempDir& home = linked.home;
  std::string state = linked.state;
  std::string session = state + "/base/" + kSession;

  // Runs `quarvo-hook gemini` on a recorded event with `terminal` as its
  // controlling terminal ("" for none); checks the exit and the empty outputs.
  void hook(std::string_view event, const std::string& terminal,
            std::map<std::string, std::string> env = {{"TERM_PROGRAM", "tmux"}}) {
    env["HOME"] = home.path();
    testutil::Result r = testutil::runProgram(testutil::hookCommand({"gemini"}), env,
                                              testutil::sample("gemini/" + std::string(event)), 30, terminal);
    EXPECT_EQ(r.status, 0) << event;
    EXPECT_EQ(r.out, "") << event;
    EXPECT_EQ(r.err, "") << event;
  }
};

const char* const kEvents[] = {
    "01-SessionStart.json",         "02-BeforeAgent.json",          "03-BeforeTool-write_file.json",
    "04-AfterTool-write_file.json", "05-BeforeTool-replace.json",   "06-AfterTool-replace.json",
    "07-BeforeTool-write_file.json", "08-AfterTool-write_file.json", "09-BeforeTool-write_file.json",
    "10-AfterTool-write_file.json", "11-BeforeTool-replace.json",   "12-AfterTool-replace.json",
    "13-AfterAgent.json",           "14-SessionEnd.json",
};

TEST_F(Gemini, WholeSessionOnTheTerminal) {
  const std::string sc = R"(","s":")" + kSession + R"(","c":"/home/dev/app")";
  const std::string hello = R"(,"f":"/home/dev/app/hello.py")";
  const std::string notes = R"(,"f":"/home/dev/app/notes.md")";
  const std::string helloName = snapshotName("/home/dev/app/hello.py");
  const std::string notesName = snapshotName("/home/dev/app/notes.md");
  const std::string want[] = {
      R"({"v":1,"e":"open)" + sc + "}",
      R"({"v":1,"e":"start)" + sc + "}",
      R"({"v":1,"e":"pre)" + sc + hello + "}",
      R"({"v":1,"e":"edit)" + sc + hello + R"(,"k":"create","n":")" + helloName + R"(","r":[[1,4]]})",
      R"({"v":1,"e":"pre)" + sc + hello + "}",
      R"({"v":1,"e":"edit)" + sc + hello + R"(,"n":")" + helloName + R"(","r":[[2,1]]})",
      R"({"v":1,"e":"pre)" + sc + hello + "}",
      R"({"v":1,"e":"edit)" + sc + hello + R"(,"k":"update","n":")" + helloName + R"(","r":[[1,1]]})",
      R"({"v":1,"e":"pre)" + sc + notes + "}",
      R"({"v":1,"e":"edit)" + sc + notes + R"(,"k":"create","n":")" + notesName + R"(","r":[[1,51]]})",
      R"({"v":1,"e":"pre)" + sc + notes + "}",
      R"({"v":1,"e":"edit)" + sc + notes + R"(,"n":")" + notesName + R"(","r":[[1,3]]})",
      R"({"v":1,"e":"stop)" + sc + R"(,"b":0})",
      R"({"v":1,"e":"close)" + sc + "}",
  };
  Pty pty;
  for (size_t i = 0; i < std::size(kEvents); ++i) {
    hook(kEvents[i], pty.path);
    const std::string written = pty.drain();
    EXPECT_EQ(verifiedSequence(written), want[i]) << kEvents[i];
    if (i == 11) {
      // Both files' first snapshots of the prompt: created by the agent.
      EXPECT_EQ(testutil::readFile(session + "/" + helloName), "QUARVO-BASE 1 absent\n");
      EXPECT_EQ(testutil::readFile(session + "/" + notesName), "QUARVO-BASE 1 absent\n");
    }
  }
  EXPECT_FALSE(testutil::exists(session)) << "the session's end must clear its snapshots";
}

TEST_F(Gemini, NoTerminalShowsNothingButStillStores) {
  hook("02-BeforeAgent.json", "");
  hook("06-AfterTool-replace.json", "");
  EXPECT_EQ(testutil::readFile(session + "/" + snapshotName("/home/dev/app/hello.py")),
            "QUARVO-BASE 1 content\ndef greet(n):\n    return 'hi ' + n\n\nprint(greet('x'))\n");
  hook("14-SessionEnd.json", "");
  EXPECT_FALSE(testutil::exists(session));
}

// The bytes a terminal outside the multiplexer receives for `written`: each
// passthrough's content, tmux's doubled ESC taken as one.
std::string unwrap(const std::string& written, const std::string& open, bool doubled) {
  std::string out;
  size_t at = 0;
  while (at < written.size()) {
    if (written.compare(at, open.size(), open) != 0) {
      ADD_FAILURE() << "not a passthrough at " << at << ": " << written;
      return "";
    }
    const size_t end = written.find("\x1b\\", at + open.size());
    if (end == std::string::npos) return "";
    std::string piece = written.substr(at + open.size(), end - at - open.size());
    if (doubled) {
      std::string one;
      for (size_t i = 0; i < piece.size(); ++i) {
        if (piece[i] == '\x1b' && i + 1 < piece.size() && piece[i + 1] == '\x1b') ++i;
        one += piece[i];
      }
      piece = one;
    }
    out += piece;
    at = end + 2;
  }
  return out;
}

TEST_F(Gemini, WrappedForTheMultiplexerItRunsIn) {
  const std::string want = R"({"v":1,"e":"stop","s":")" + kSession + R"(","c":"/home/dev/app","b":0})";
  struct Case {
    std::map<std::string, std::string> env;
    std::string open;  // "" for a bare sequence
    bool doubled;
  } cases[] = {
      {{{"TERM_PROGRAM", "tmux"}}, "", false},
      {{{"TERM_PROGRAM", "tmux"}, {"TMUX", "/tmp/tmux-0/default,1,0"}}, "\x1bPtmux;", true},
      {{{"STY", "1.pts-0.host"}}, "\x1bP", false},
      // The multiplexer's own variables decide, whatever TERM_PROGRAM says.
      {{{"TERM_PROGRAM", "Quarvo"}, {"TMUX", "/tmp/tmux-0/default,1,0"}, {"STY", "1.pts-0.host"}},
       "\x1bPtmux;", true},
      {{{"TERM_PROGRAM", "screen"}}, "", false},
  };
  Pty pty;
  for (const Case& c : cases) {
    hook("13-AfterAgent.json", pty.path, c.env);
    const std::string written = pty.drain();
    const std::string seq = c.open.empty() ? written : unwrap(written, c.open, c.doubled);
    EXPECT_EQ(verifiedSequence(seq), want) << testing::PrintToString(written);
  }
}

TEST_F(Gemini, LongestSequenceReachesScreenInPieces) {
  // A working directory long enough to take the sequence near its budget.
  std::string event = testutil::sample("gemini/13-AfterAgent.json");
  const std::string cwd = "/home/dev/app";
  const std::string longCwd = cwd + "/" + std::string(2900, 'd');
  event.replace(event.find(cwd), cwd.size(), longCwd);
  Pty pty;
  testutil::Result r = testutil::runProgram(testutil::hookCommand({"gemini"}),
                                            {{"HOME", home.path()}, {"STY", "1.pts-0.host"}}, event, 30,
                                            pty.path);
  EXPECT_EQ(r.status, 0);
  const std::string written = pty.drain();
  EXPECT_GT(written.size(), 3900u);
  EXPECT_GE(std::count(written.begin(), written.end(), 'P'), 5) << "pieces";
  EXPECT_NE(verifiedSequence(unwrap(written, "\x1bP", false)).find(longCwd), std::string::npos);
}

// A word quoted for sh.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

TEST_F(Gemini, BackgroundHookUnderTostopIsNotStopped) {
  // A shell with job control owns the terminal's foreground; the hook runs as
  // a background job while the terminal stops background writers.
  const std::string event = home / "event.json";
  testutil::writeFile(event, testutil::sample("gemini/13-AfterAgent.json"));
  std::string hook;
  for (const std::string& word : testutil::hookCommand({"gemini"})) hook += quoted(word) + " ";
  const std::string script = "set -m; stty tostop </dev/tty || exit 3; "
                             "stty -a </dev/tty | grep -q -- ' tostop' || exit 4; " +
                             hook + "<" + quoted(event) + " & wait $!; echo \"status=$?\"";
  Pty pty;
  testutil::Result r = testutil::runProgram({"/bin/sh", "-c", script},
                                            {{"HOME", home.path()}, {"PATH", "/usr/bin:/bin"}}, "", 20, pty.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "status=0\n") << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(verifiedSequence(pty.drain()).find(R"("e":"stop")"), std::string::npos);
}

}  // namespace
