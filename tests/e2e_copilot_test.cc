// The built binary as Copilot CLI runs it: `quarvo-hook copilot` on events of
// the recorded shape, with real files changing between an edit's two events
// the way the agent's tools change them. The sequences reach the controlling
// terminal signed, the changed lines are measured from the files, snapshots
// hold each file's content from before the prompt's first edit, and every run
// exits 0 with nothing on standard output or error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "util/files.h"
#include "util/programs.h"
#include "util/wire.h"

using testutil::TempDir;

namespace {

// Every payload in what reached the terminal, each one's "h" checked.
std::vector<std::string> payloads(const std::string& written) {
  std::vector<std::string> out;
  for (const std::string& text : testutil::sequenceTexts(written)) out.push_back(testutil::verifiedText(text));
  return out;
}

// A JSON string.
std::string q(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

class Copilot : public ::testing::Test {
 protected:
  testutil::LinkedHome linked;
  const TempDir& home = linked.home;
  std::string state = linked.state;
  std::string work = home / "app";
  std::string session = "24c50795-6837-448f-a228-84f8883afda0";
  testutil::Pty pty;

  void SetUp() override { ASSERT_EQ(mkdir(work.c_str(), 0700), 0); }

  // Runs the hook on an event with the given members after the common ones;
  // returns the payloads that reached the terminal.
  std::vector<std::string> hook(const std::string& event, const std::string& members,
                                bool withTerminal = true) {
    const std::string doc = R"({"hook_event_name":")" + event + R"(","session_id":")" + session +
                            R"(","timestamp":"2026-12-16T10:54:58.782Z","cwd":)" + q(work) + members + "}";
    testutil::Result r = testutil::runProgram(testutil::hookCommand({"copilot"}),
                                              {{"HOME", home.path()}, {"TERM_PROGRAM", "tmux"}}, doc, 30,
                                              withTerminal ? pty.path : "");
    EXPECT_EQ(r.status, 0) << event;
    EXPECT_EQ(r.out, "") << event;
    EXPECT_EQ(r.err, "") << event;
    return payloads(pty.drain());
  }

  std::string head(const std::string& e) const {
    return R"({"v":1,"e":")" + e + R"(","s":")" + session + R"(","c":")" + work + "\"";
  }
  std::string snapshot(const std::string& path) const {
    return testutil::readFile(state + "/base/" + session + "/" + testutil::snapshotName(path));
  }
};

TEST_F(Copilot, SessionWithEditsMeasuredFromTheFiles) {
  const std::string hello = work + "/hello.txt", notes = work + "/notes.md", added = work + "/added.txt";
  const std::string helloName = testutil::snapshotName(hello);
  using V = std::vector<std::string>;
  EXPECT_EQ(hook("SessionStart", R"(,"source":"new")"), V{head("open") + "}"});
  EXPECT_EQ(hook("UserPromptSubmit", R"(,"prompt":"go")"), V{head("start") + "}"});

  const std::string write = R"(,"tool_name":"Write","tool_input":{"path":)" + q(hello) + R"(,"file_text":"x"})";
  EXPECT_EQ(hook("PreToolUse", write), V{head("pre") + R"(,"f":")" + hello + "\"}"});
  testutil::writeFile(hello, "one\ntwo\nthree\nfour\n");
  EXPECT_EQ(hook("PostToolUse", write + R"(,"tool_result":{"result_type":"success"})"),
            V{head("edit") + R"(,"f":")" + hello + R"(","k":"create","n":")" + helloName + R"(","r":[[1,4]]})"});

  const std::string edit = R"(,"tool_name":"Edit","tool_input":{"path":)" + q(hello) + R"(,"old_str":"a","new_str":"b"})";
  hook("PreToolUse", edit);
  testutil::writeFile(hello, "ONE\ntwo\nthree\nvier ✓\n");
  EXPECT_EQ(hook("PostToolUse", edit),
            V{head("edit") + R"(,"f":")" + hello + R"(","n":")" + helloName + R"(","r":[[1,1],[4,1]]})"});
  EXPECT_EQ(snapshot(hello), "QUARVO-BASE 1 absent\n") << "from before the prompt's first edit";

  // A failed edit drops its pending copy and shows nothing.
  hook("PreToolUse", edit);
  EXPECT_EQ(hook("PostToolUseFailure", edit + R"(,"error":"No match found")"), V{});
  EXPECT_EQ(testutil::listDir(state + "/base/" + session), V{helloName});

  // A patch naming two files: one sequence each, in one write.
  testutil::writeFile(notes, "# Notes\nalpha\nbeta\n");
  const std::string patch = R"(,"tool_name":"Edit","tool_input":)" +
                            q("*** Begin Patch\n*** Add File: " + added + "\n+one\n*** Update File: " + notes +
                              "\n@@\n-alpha\n+ALPHA\n*** End Patch\n");
  EXPECT_EQ(hook("PreToolUse", patch),
            (V{head("pre") + R"(,"f":")" + added + "\"}", head("pre") + R"(,"f":")" + notes + "\"}"}));
  testutil::writeFile(added, "one\n");
  testutil::writeFile(notes, "# Notes\nALPHA\nbeta\n");
  EXPECT_EQ(hook("PostToolUse", patch),
            (V{head("edit") + R"(,"f":")" + added + R"(","k":"create","n":")" + testutil::snapshotName(added) +
                   R"(","r":[[1,1]]})",
               head("edit") + R"(,"f":")" + notes + R"(","n":")" + testutil::snapshotName(notes) +
                   R"(","r":[[2,1]]})"}));
  EXPECT_EQ(snapshot(notes), "QUARVO-BASE 1 content\n# Notes\nalpha\nbeta\n");

  EXPECT_EQ(hook("Stop", R"(,"stop_reason":"end_turn")"), V{head("stop") + R"(,"b":0})"});
  EXPECT_EQ(hook("SessionEnd", R"(,"reason":"user_exit")"), V{head("close") + "}"});
  EXPECT_FALSE(testutil::exists(state + "/base/" + session));
}

TEST_F(Copilot, WithoutATerminalNothingShowsAndEveryRunSucceeds) {
  const std::string file = work + "/f.txt";
  const std::string edit = R"(,"tool_name":"Edit","tool_input":{"path":)" + q(file) + "}";
  testutil::writeFile(file, "a\n");
  // No controlling terminal (as with -p); a named pipe where the file should be.
  hook("PreToolUse", edit, false);
  testutil::writeFile(file, "b\n");
  hook("PostToolUse", edit, false);
  EXPECT_EQ(snapshot(file), "QUARVO-BASE 1 content\na\n");
  unlink(file.c_str());
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(hook("PreToolUse", edit).size(), 1u);
  EXPECT_EQ(hook("PostToolUse", edit).size(), 1u);
}

}  // namespace
