// Command Code's hook events, as recorded from the real agent: through its
// translation, and through whole hook runs over real files, where a turn
// begins at the first tool event after the session's start or a Stop.
#include "agents/commandcode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dispatch.h"
#include "snapshots.h"
#include "util/fakes.h"
#include "util/files.h"
#include "util/show.h"
#include "util/text.h"
#include "util/wire.h"

namespace quarvo {
namespace {

constexpr std::string_view kSession = "704d8ef1-8bac-4fa1-9af9-01b1372fbe88";

std::string shorten(const std::string& s) {
  return testutil::replaceAll(s, {{std::string(kSession), "S"}});
}

// The notices of a tool event: its leading turn notice (checked: "start",
// the event's session and cwd, and nothing else), then the rest as show()
// gives them.
std::string showTool(const notices& ns) {
  if (ns.empty()) return "none";
  const notice& t = ns[0];
  if (t.step != storeStep::kBeginTurn || t.p.E != "start" || !t.p.F.empty() || t.job)
    return "no turn notice first: " + testutil::show(ns);
  for (const notice& n : ns) {
    if (n.p.S != t.p.S || n.p.C != t.p.C) return "a notice of another session or cwd";
  }
  return "turn; " + testutil::show(notices(ns.begin() + 1, ns.end()));
}

TEST(Commandcode, RecordedSession) {
  const std::string sc = R"(","s":"S","c":"/home/dev/app"})";
  const std::string a = " /home/dev/app/a.txt";
  const std::string b = " /home/dev/app/b.txt";
  const struct {
    const char* file;
    std::string want;
    storeStep step = storeStep::kNone;
  } lifecycle[] = {
      {"01-SessionStart.json", R"({"v":1,"e":"open)" + sc, storeStep::kSweepEndTurn},
      {"14-Stop.json", R"({"v":1,"e":"stop","s":"S","c":"/home/dev/app","b":0})", storeStep::kEndTurn},
      {"19-Stop.json", R"({"v":1,"e":"stop","s":"S","c":"/home/dev/app","b":0})", storeStep::kEndTurn},
  };
  for (const auto& c : lifecycle) {
    const notices ns = translateCommandcode(testutil::sample("commandcode/" + std::string(c.file)));
    EXPECT_EQ(shorten(testutil::show(ns)), c.want) << c.file;
    if (ns.size() == 1) {
      EXPECT_EQ(ns[0].step, c.step) << c.file;
    }
  }
  const struct {
    const char* file;
    std::string want;
  } tools[] = {
      // write_file gives the file whole.
      {"02-PreToolUse.json", R"(turn; {"v":1,"e":"pre)" + sc + " measure=before" + a + "(whole)"},
      {"03-PostToolUse.json", R"(turn; {"v":1,"e":"edit)" + sc + " measure=after" + a + "(whole)"},
      // Reads only may begin the turn.
      {"04-PreToolUse.json", "turn; none"},
      {"05-PostToolUse.json", "turn; none"},
      {"06-PreToolUse.json", R"(turn; {"v":1,"e":"pre)" + sc + " measure=before" + a},
      {"07-PostToolUse.json", R"(turn; {"v":1,"e":"edit)" + sc + " measure=after" + a},
      {"09-PostToolUse.json", R"(turn; {"v":1,"e":"edit)" + sc + " measure=after" + a + "(whole)"},
      // The failing edit: its PostToolUse carries the error text.
      {"10-PreToolUse.json", R"(turn; {"v":1,"e":"pre)" + sc + " measure=before" + a},
      {"11-PostToolUse.json", R"(turn; {"v":1,"e":")" + sc + " measure=drop" + a},
      {"13-PostToolUse.json", R"(turn; {"v":1,"e":"edit)" + sc + " measure=after" + b + "(whole)"},
      {"15-PreToolUse.json", "turn; none"},
      {"18-PostToolUse.json", R"(turn; {"v":1,"e":"edit)" + sc + " measure=after" + b},
  };
  for (const auto& c : tools) {
    EXPECT_EQ(shorten(showTool(translateCommandcode(testutil::sample("commandcode/" + std::string(c.file))))), c.want)
        << c.file;
  }
}

TEST(Commandcode, ResponsesToolsAndPaths) {
  const auto ev = [](std::string_view name, std::string_view tool, std::string_view path,
                     std::string_view response) {
    return R"({"session_id":"s1","cwd":"/w","hook_event_name":")" + std::string(name) +
           R"(","tool_name":")" + std::string(tool) + R"(","tool_input":{"file_path":")" +
           std::string(path) + R"("},"tool_response":)" + std::string(response) + "}";
  };
  const std::string after = R"(turn; {"v":1,"e":"edit","s":"s1","c":"/w"} measure=after /w/a)";
  const std::string dropped = R"(turn; {"v":1,"e":"","s":"s1","c":"/w"} measure=drop /w/a)";
  const struct {
    std::string event, want;
  } cases[] = {
      {ev("PostToolUse", "edit_file", "/w/a", R"("Edited /w/a (3 replacements)\n\nSnippet")"), after},
      {ev("PostToolUse", "write_file", "/w/a", R"("File created successfully at: /w/a")"),
       R"(turn; {"v":1,"e":"edit","s":"s1","c":"/w"} measure=after /w/a(whole))"},
      {ev("PostToolUse", "edit_file", "/w/a", R"("Error: EACCES: permission denied")"), dropped},
      {ev("PostToolUse", "edit_file", "/w/a", R"("")"), dropped},
      // Not a text: no word that the edit was made.
      {ev("PostToolUse", "edit_file", "/w/a", R"({"text":"Edited /w/a"})"), dropped},
      {ev("PostToolUse", "edit_file", "/w/a", "null"), dropped},
      // The success words must begin the text.
      {ev("PostToolUse", "edit_file", "/w/a", R"("Error: Edited nothing")"), dropped},
      // A relative or empty path names no file for certain: the turn alone.
      {ev("PreToolUse", "edit_file", "a", "null"), "turn; none"},
      {ev("PreToolUse", "write_file", "", "null"), "turn; none"},
      // Claude Code's tool names and display names are not Command Code's.
      {ev("PreToolUse", "Edit", "/w/a", "null"), "turn; none"},
      {ev("PreToolUse", "EDIT", "/w/a", "null"), "turn; none"},
      {ev("PreToolUse", "shell_command", "/w/a", "null"), "turn; none"},
  };
  for (const auto& c : cases) EXPECT_EQ(showTool(translateCommandcode(c.event)), c.want) << c.event;

  // Events it does not have, or that name no session: nothing.
  for (const std::string& event :
       {std::string(R"({"session_id":"s1","hook_event_name":"UserPromptSubmit","prompt":"x"})"),
        std::string(R"({"session_id":"s1","hook_event_name":"SessionEnd"})"),
        std::string(R"({"session_id":"s1","hook_event_name":"PostToolUseFailure","tool_name":"edit_file"})"),
        std::string(R"({"hook_event_name":"Stop"})"), std::string(R"({"session_id":"","hook_event_name":"Stop"})"),
        std::string(R"({"session_id":"s1","hook_event_name":"Stop")")}) {
    EXPECT_EQ(testutil::show(translateCommandcode(event)), "none") << event;
  }
}

// Whole hook runs of `quarvo-hook commandcode` over the recorded session, its
// paths moved into a temporary project, each file changed as the agent
// changed it between its PreToolUse and PostToolUse.
class CommandcodeRuns : public ::testing::Test {
 protected:
  // The payloads the run writes to the ancestor route (none to anywhere else).
  std::vector<std::string> run(const std::string& file) {
    const std::string event = testutil::replaceAll(testutil::sample("commandcode/" + file), {{"/home/dev/app", app_}});
    testutil::fakeEnv e;
    e.vars["HOME"] = h_.home.path();
    testutil::memSource in(event);
    testutil::memSink out, terminal, ancestor;
    quarvo::run({"commandcode"}, in, out, e, &terminal, &ancestor);
    EXPECT_EQ(out.out, "") << file;
    EXPECT_EQ(terminal.out, "") << file;
    std::vector<std::string> got;
    for (const std::string& s : testutil::sequenceTexts(ancestor.out)) {
      // Checked against the key; the test's paths left out, to compare.
      got.push_back(testutil::replaceAll(shorten(testutil::verifiedText(s)), {{app_, "/P"}}));
    }
    return got;
  }

  std::string sessionDir() const { return h_.state + "/base/" + std::string(kSession); }
  std::string snapshot(const std::string& name) const {
    return sessionDir() + "/" + baseName(app_ + "/" + name);
  }
  std::vector<std::string> stored() const {
    return testutil::exists(sessionDir()) ? testutil::listDir(sessionDir()) : std::vector<std::string>{};
  }

  testutil::LinkedHome h_;
  testutil::TempDir project_;
  std::string app_ = project_.path();
};

TEST_F(CommandcodeRuns, ATurnBeginsAtItsFirstToolEventAndItsSnapshotsStayUntilTheNext) {
  using V = std::vector<std::string>;
  const std::string s = R"("s":"S","c":"/P")";
  const std::string start = R"({"v":1,"e":"start",)" + s + "}";
  const std::string stop = R"({"v":1,"e":"stop",)" + s + R"(,"b":0})";
  const std::string a = R"(,"f":"/P/a.txt")", b = R"(,"f":"/P/b.txt")";
  const std::string na = R"(,"n":")" + baseName(app_ + "/a.txt") + "\"";
  const std::string nb = R"(,"n":")" + baseName(app_ + "/b.txt") + "\"";
  const std::string absent = "QUARVO-BASE 1 absent\n";

  EXPECT_EQ(run("01-SessionStart.json"), V{R"({"v":1,"e":"open",)" + s + "}"});
  // The first tool event: the turn begins where the prompt must have been.
  EXPECT_EQ(run("02-PreToolUse.json"), (V{start, R"({"v":1,"e":"pre",)" + s + a + "}"}));
  testutil::writeFile(app_ + "/a.txt", "eins\nzwei\ndrei\n");
  EXPECT_EQ(run("03-PostToolUse.json"), V{R"({"v":1,"e":"edit",)" + s + a + R"(,"k":"create")" + na + R"(,"r":[[1,3]]})"});
  EXPECT_EQ(run("04-PreToolUse.json"), V{});  // a read in the turn under way
  EXPECT_EQ(run("05-PostToolUse.json"), V{});
  EXPECT_EQ(run("06-PreToolUse.json"), V{R"({"v":1,"e":"pre",)" + s + a + "}"});
  testutil::writeFile(app_ + "/a.txt", "eins\nzweite Zeile — grün\ndrei\n");
  EXPECT_EQ(run("07-PostToolUse.json"), V{R"({"v":1,"e":"edit",)" + s + a + na + R"(,"r":[[2,1]]})"});
  // The failing edit shows its "pre" alone; its pending copy goes.
  EXPECT_EQ(run("10-PreToolUse.json"), V{R"({"v":1,"e":"pre",)" + s + a + "}"});
  EXPECT_EQ(run("11-PostToolUse.json"), V{});
  EXPECT_EQ(run("12-PreToolUse.json"), V{R"({"v":1,"e":"pre",)" + s + b + "}"});
  testutil::writeFile(app_ + "/b.txt", "alpha\nbeta\ngamma\n");
  EXPECT_EQ(run("13-PostToolUse.json"), V{R"({"v":1,"e":"edit",)" + s + b + R"(,"k":"create")" + nb + R"(,"r":[[1,3]]})"});
  // The turn's baselines: from before its first edit of each file; no
  // pending copy is left.
  V both{baseName(app_ + "/a.txt"), baseName(app_ + "/b.txt")};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(stored(), both);
  EXPECT_EQ(testutil::readFile(snapshot("a.txt")), absent);
  EXPECT_EQ(testutil::readFile(snapshot("b.txt")), absent);

  EXPECT_EQ(run("14-Stop.json"), V{stop});
  // Still readable after the turn.
  EXPECT_EQ(testutil::readFile(snapshot("a.txt")), absent);
  EXPECT_EQ(testutil::readFile(snapshot("b.txt")), absent);

  // The second prompt's first tool event, a read: the turn begins, and the
  // last turn's snapshots go.
  EXPECT_EQ(run("15-PreToolUse.json"), V{start});
  EXPECT_EQ(stored(), V{});
  EXPECT_EQ(run("16-PostToolUse.json"), V{});
  EXPECT_EQ(run("17-PreToolUse.json"), V{R"({"v":1,"e":"pre",)" + s + b + "}"});
  testutil::writeFile(app_ + "/b.txt", "alpha\nbeta\ngamma\ndelta — vier\n");
  EXPECT_EQ(run("18-PostToolUse.json"), V{R"({"v":1,"e":"edit",)" + s + b + nb + R"(,"r":[[4,1]]})"});
  EXPECT_EQ(testutil::readFile(snapshot("b.txt")), "QUARVO-BASE 1 content\nalpha\nbeta\ngamma\n");
  EXPECT_EQ(stored(), V{baseName(app_ + "/b.txt")});
  EXPECT_EQ(run("19-Stop.json"), V{stop});

  // The session resumed: its start ends any turn, so the next tool event
  // begins one even without a Stop before it.
  EXPECT_EQ(run("15-PreToolUse.json"), V{start});
  EXPECT_EQ(run("01-SessionStart.json"), V{R"({"v":1,"e":"open",)" + s + "}"});
  EXPECT_EQ(run("04-PreToolUse.json"), V{start});
  EXPECT_EQ(stored(), V{});
}

}  // namespace
}  // namespace quarvo
