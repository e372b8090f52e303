// Letta Code's hook events, as recorded from the real agent, through its
// translation (the file tools measured from the file, Stop's session tied to
// the terminal), and the store of each terminal's session.
#include "agents/letta.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "terminal_session.h"
#include "util/files.h"
#include "util/show.h"
#include "util/text.h"

namespace quarvo {
namespace {

std::string shorten(const std::string& s) {
  return testutil::replaceAll(s, {{"agent-local-720d26aa-cf5f-4431-8c2c-04c5faa51fb3", "S"}});
}

std::string shown(std::string_view doc) { return shorten(testutil::show(translateLetta(doc))); }

TEST(Letta, RecordedSession) {
  const std::string sc = R"(","s":"S","c":"/home/dev/app"})";
  const std::string a = " /home/dev/app/a.txt";
  const std::string b = " /home/dev/app/b.txt";
  const struct {
    const char* file;
    std::string want;
  } cases[] = {
      {"01-SessionStart.json", R"({"v":1,"e":"open)" + sc + " terminal=record"},
      {"02-UserPromptSubmit.json", R"({"v":1,"e":"start)" + sc + " terminal=record"},
      {"03-PreToolUse.json", R"({"v":1,"e":"pre)" + sc + " measure=before" + a + "(whole)"},
      {"04-PostToolUse.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + a + "(whole)"},
      // Read is no file tool (the registration's matcher leaves it out too).
      {"05-PreToolUse.json", "none"},
      {"06-PostToolUse.json", "none"},
      {"07-PreToolUse.json", R"({"v":1,"e":"pre)" + sc + " measure=before" + a},
      // tool_result.output (with its startLine) is not read: the file is measured.
      {"08-PostToolUse.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + a},
      {"10-PostToolUse.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + a + "(whole)"},
      // The failing edit: its PostToolUse has the status "error" and drops it;
      // the PostToolUseFailure after it is not ours.
      {"11-PreToolUse.json", R"({"v":1,"e":"pre)" + sc + " measure=before" + a},
      {"12-PostToolUse.json", R"({"v":1,"e":")" + sc + " measure=drop" + a},
      {"13-PostToolUseFailure.json", "none"},
      {"15-PostToolUse.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + b + "(whole)"},
      // No ids: the session comes from the terminal.
      {"16-Stop.json", R"({"v":1,"e":"stop","s":"","c":"/home/dev/app","b":0} terminal=recall)"},
      {"17-Notification.json", "none"},
      {"18-UserPromptSubmit.json", R"({"v":1,"e":"start)" + sc + " terminal=record"},
      {"22-PostToolUse.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + b},
      {"23-Stop.json", R"({"v":1,"e":"stop","s":"","c":"/home/dev/app","b":0} terminal=recall)"},
      {"25-SessionEnd.json", R"({"v":1,"e":"close)" + sc},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(testutil::sample("letta/" + std::string(c.file))), c.want) << c.file;
  }
}

TEST(Letta, ToolsPathsAndMissingIds) {
  const auto ev = [](std::string_view event, std::string_view tool, std::string_view toolInput,
                     std::string_view rest = "") {
    return R"({"event_type":")" + std::string(event) + R"(","working_directory":"/w","agent_id":"agent-1",)" +
           R"("tool_name":")" + std::string(tool) + R"(","tool_input":)" + std::string(toolInput) +
           std::string(rest) + "}";
  };
  const std::string head = R"({"v":1,"e":"pre","s":"agent-1","c":"/w"} measure=before)";
  const std::string patch =
      R"({"input":"*** Begin Patch\n*** Add File: new.txt\n+x\n*** Update File: /abs/b.txt\n@@\n-a\n+b\n*** End Patch\n"})";
  const struct {
    std::string doc, want;
  } cases[] = {
      {ev("PreToolUse", "MultiEdit", R"({"file_path":"/w/m.txt","edits":[]})"), head + " /w/m.txt"},
      // A patch's relative path is the working directory's.
      {ev("PreToolUse", "ApplyPatch", patch), head + " /w/new.txt(whole) /abs/b.txt"},
      {ev("PreToolUse", "Edit", R"({"file_path":"rel.txt"})"), "none"},
      {ev("PreToolUse", "Edit", R"({"file_path":""})"), "none"},
      {ev("PreToolUse", "Bash", R"({"command":"echo > /w/x"})"), "none"},
      // Claude Code's member names are not Letta's.
      {R"({"hook_event_name":"PreToolUse","session_id":"s","cwd":"/w","tool_name":"Edit","tool_input":{"file_path":"/w/a"}})",
       "none"},
      // An edit whose tool succeeded, or reported no status, is measured.
      {ev("PostToolUse", "Edit", R"({"file_path":"/w/a"})", R"(,"tool_result":{"status":"success"})"),
       R"({"v":1,"e":"edit","s":"agent-1","c":"/w"} measure=after /w/a)"},
      {ev("PostToolUse", "Edit", R"({"file_path":"/w/a"})"), R"({"v":1,"e":"edit","s":"agent-1","c":"/w"} measure=after /w/a)"},
      {ev("PostToolUse", "Write", R"({"file_path":"/w/a"})", R"(,"tool_result":{"status":"error","output":"x"})"),
       R"({"v":1,"e":"","s":"agent-1","c":"/w"} measure=drop /w/a(whole))"},
      // Without agent_id only Stop is shown (its session from the terminal).
      {R"({"event_type":"PreToolUse","working_directory":"/w","tool_name":"Edit","tool_input":{"file_path":"/w/a"}})", "none"},
      {R"({"event_type":"UserPromptSubmit","working_directory":"/w","prompt":"p"})", "none"},
      {R"({"event_type":"SessionEnd","working_directory":"/w","agent_id":""})", "none"},
      {R"({"event_type":"Stop","working_directory":"/w"})", R"({"v":1,"e":"stop","s":"","c":"/w","b":0} terminal=recall)"},
      {R"({"event_type":"Stop")", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.doc), c.want) << c.doc;
}

// The store of each terminal's session, below a state directory of its own.
class TerminalSession : public ::testing::Test {
 protected:
  testutil::TempDir dir;
  int state = -1;
  void SetUp() override { state = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }
  void TearDown() override { close(state); }
};

TEST_F(TerminalSession, KeptForEachTerminalAndAgentApart) {
  EXPECT_EQ(terminalSessionOf(state, "letta", 0x8800), "") << "nothing kept yet, nothing made";
  EXPECT_FALSE(testutil::exists(dir / "terminal"));
  ASSERT_TRUE(keepTerminalSession(state, "letta", 0x8800, "agent-a"));
  ASSERT_TRUE(keepTerminalSession(state, "letta", 0x8801, "agent-b"));
  ASSERT_TRUE(keepTerminalSession(state, "other", 0x8800, "other-a"));
  EXPECT_EQ(terminalSessionOf(state, "letta", 0x8800), "agent-a");
  EXPECT_EQ(terminalSessionOf(state, "letta", 0x8801), "agent-b");
  EXPECT_EQ(terminalSessionOf(state, "other", 0x8800), "other-a");
  EXPECT_EQ(terminalSessionOf(state, "letta", 0x8802), "");
  // The newest session on a terminal replaces the one before.
  ASSERT_TRUE(keepTerminalSession(state, "letta", 0x8800, "agent-c"));
  EXPECT_EQ(terminalSessionOf(state, "letta", 0x8800), "agent-c");
  // A name no session directory may have is not kept.
  EXPECT_FALSE(keepTerminalSession(state, "letta", 0x8800, "../x"));
  EXPECT_FALSE(keepTerminalSession(state, "letta", 0x8800, ""));
  EXPECT_EQ(terminalSessionOf(state, "letta", 0x8800), "agent-c");
  // Each write is whole and leaves no temporary file behind.
  EXPECT_EQ(testutil::listDir(dir / "terminal"), (std::vector<std::string>{"letta.8800", "letta.8801", "other.8800"}));
}

TEST_F(TerminalSession, WhatIsNoKeptSessionGivesNone) {
  ASSERT_EQ(mkdir((dir / "terminal").c_str(), 0700), 0);
  testutil::writeFile(dir / "elsewhere", "agent-x");
  const struct {
    const char* about;
    void (*make)(const std::string& path, const std::string& elsewhere);
  } cases[] = {
      {"a symbolic link to a file holding a session",
       [](const std::string& p, const std::string& e) { ASSERT_EQ(symlink(e.c_str(), p.c_str()), 0); }},
      {"a named pipe, which must not hang the run",
       [](const std::string& p, const std::string&) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"a directory", [](const std::string& p, const std::string&) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }},
      {"more than a session id",
       [](const std::string& p, const std::string&) { testutil::writeFile(p, std::string(129, 'a')); }},
      {"no session id", [](const std::string& p, const std::string&) { testutil::writeFile(p, "agent 1\n"); }},
      {"an empty file", [](const std::string& p, const std::string&) { testutil::writeFile(p, ""); }},
  };
  for (const auto& c : cases) {
    const std::string path = dir / "terminal/letta.1";
    testutil::removeTree(path);
    c.make(path, dir / "elsewhere");
    EXPECT_EQ(terminalSessionOf(state, "letta", 1), "") << c.about;
  }
  // The folder itself a symbolic link: neither read nor written through.
  testutil::removeTree(dir / "terminal");
  ASSERT_EQ(mkdir((dir / "real").c_str(), 0700), 0);
  testutil::writeFile(dir / "real/letta.1", "agent-x");
  ASSERT_EQ(symlink("real", (dir / "terminal").c_str()), 0);
  EXPECT_EQ(terminalSessionOf(state, "letta", 1), "");
  EXPECT_FALSE(keepTerminalSession(state, "letta", 2, "agent-y"));
  EXPECT_EQ(testutil::listDir(dir / "real"), std::vector<std::string>{"letta.1"});
}

TEST_F(TerminalSession, TiedNoticesRecordAndRecall) {
  const auto tied = [](terminalSession how, std::string session) {
    notice n;
    n.p.S = std::move(session);
    n.onTerminal = how;
    return n;
  };
  notice start = tied(terminalSession::kRecord, "agent-a");
  EXPECT_TRUE(tieToTerminal(state, "letta", 7, start));
  notice stop = tied(terminalSession::kRecall, "");
  EXPECT_TRUE(tieToTerminal(state, "letta", 7, stop));
  EXPECT_EQ(stop.p.S, "agent-a");
  // Another terminal, or none: no session, so the notice goes.
  notice elsewhere = tied(terminalSession::kRecall, "");
  EXPECT_FALSE(tieToTerminal(state, "letta", 8, elsewhere));
  notice detached = tied(terminalSession::kRecall, "");
  EXPECT_FALSE(tieToTerminal(state, "letta", std::nullopt, detached));
  // Without a terminal a record is kept nowhere, and the notice still goes on.
  notice unseen = tied(terminalSession::kRecord, "agent-b");
  EXPECT_TRUE(tieToTerminal(state, "letta", std::nullopt, unseen));
  EXPECT_EQ(testutil::listDir(dir / "terminal"), std::vector<std::string>{"letta.7"});
  notice plain = tied(terminalSession::kNone, "agent-c");
  EXPECT_TRUE(tieToTerminal(state, "letta", 7, plain));
  EXPECT_EQ(terminalSessionOf(state, "letta", 7), "agent-a");
}

}  // namespace
}  // namespace quarvo
