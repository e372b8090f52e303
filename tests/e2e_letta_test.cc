// The built binary as Letta Code runs it: `quarvo-hook letta` on events of the
// recorded shape, attached to the agent's terminal, with real files changing
// between an edit's two events. The changed lines are measured from the
// files, a failed edit shows nothing, Stop (which names no session) reaches
// its terminal as the session last named there, never another terminal's,
// and every run exits 0 with nothing on standard output or error.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "util/files.h"
#include "util/programs.h"
#include "util/wire.h"

using testutil::TempDir;

namespace {

using V = std::vector<std::string>;

class Letta : public ::testing::Test {
 protected:
  testutil::LinkedHome linked;
  const TempDir& home = linked.home;
  std::string state = linked.state;
  std::string work = home / "app";
  testutil::Pty pty, other;

  void SetUp() override { ASSERT_EQ(mkdir(work.c_str(), 0700), 0); }

  // Runs the hook on `doc` on the terminal `terminal` ("" for none); returns
  // the payloads that reached `pty` and `other`, each one's "h" checked.
  std::pair<V, V> run(const std::string& doc, const std::string& terminal) {
    testutil::Result r = testutil::runProgram(testutil::hookCommand({"letta"}),
                                              {{"HOME", home.path()}, {"TERM_PROGRAM", "tmux"}}, doc, 30, terminal);
    EXPECT_EQ(r.status, 0) << doc;
    EXPECT_EQ(r.out, "") << doc;
    EXPECT_EQ(r.err, "") << doc;
    return {payloads(pty.drain()), payloads(other.drain())};
  }
  static V payloads(const std::string& written) {
    V out;
    for (const std::string& text : testutil::sequenceTexts(written)) out.push_back(testutil::verifiedText(text));
    return out;
  }
  // An event with Letta's member names; `agent` empty leaves agent_id out, as Stop does.
  std::string event(const std::string& type, const std::string& agent, const std::string& members = "") const {
    std::string doc = R"({"event_type":")" + type + R"(","working_directory":")" + work + "\"";
    if (!agent.empty()) doc += R"(,"agent_id":")" + agent + "\"";
    return doc + members + "}";
  }
  // The payloads on `pty` alone (nothing may reach `other`).
  V here(const std::string& doc) {
    auto [mine, theirs] = run(doc, pty.path);
    EXPECT_EQ(theirs, V{}) << doc;
    return mine;
  }
  std::string head(const std::string& e, const std::string& session) const {
    return R"({"v":1,"e":")" + e + R"(","s":")" + session + R"(","c":")" + work + "\"";
  }
};

TEST_F(Letta, SessionWithEditsMeasuredFromTheFiles) {
  const std::string s = "agent-local-720d26aa-cf5f-4431-8c2c-04c5faa51fb3";
  const std::string a = work + "/a.txt";
  const std::string aName = testutil::snapshotName(a);
  EXPECT_EQ(here(event("SessionStart", s, R"(,"is_new_session":false,"conversation_id":"default")")),
            V{head("open", s) + "}"});
  EXPECT_EQ(here(event("UserPromptSubmit", s, R"(,"prompt":"go","conversation_id":"default")")),
            V{head("start", s) + "}"});

  const std::string write = R"(,"tool_name":"Write","tool_input":{"file_path":")" + a + R"(","content":"x"})";
  EXPECT_EQ(here(event("PreToolUse", s, write)), V{head("pre", s) + R"(,"f":")" + a + "\"}"});
  testutil::writeFile(a, "eins\nzwei\ndrei\n");
  EXPECT_EQ(here(event("PostToolUse", s, write + R"(,"tool_result":{"status":"success","output":"ok"})")),
            V{head("edit", s) + R"(,"f":")" + a + R"(","k":"create","n":")" + aName + R"(","r":[[1,3]]})"});

  const std::string edit = R"(,"tool_name":"Edit","tool_input":{"file_path":")" + a +
                           R"(","old_string":"zwei","new_string":"zweite Zeile — grün"})";
  here(event("PreToolUse", s, edit));
  testutil::writeFile(a, "eins\nzweite Zeile — grün\ndrei\n");
  EXPECT_EQ(here(event("PostToolUse", s, edit + R"(,"tool_result":{"status":"success"})")),
            V{head("edit", s) + R"(,"f":")" + a + R"(","n":")" + aName + R"(","r":[[2,1]]})"});
  EXPECT_EQ(testutil::readFile(state + "/base/" + s + "/" + aName), "QUARVO-BASE 1 absent\n");

  // The failing edit: its PostToolUse has the status "error" and shows nothing.
  here(event("PreToolUse", s, edit));
  EXPECT_EQ(here(event("PostToolUse", s, edit + R"(,"tool_result":{"status":"error","output":"not found"})")), V{});
  EXPECT_EQ(testutil::listDir(state + "/base/" + s), V{aName}) << "the pending copy dropped";
  EXPECT_EQ(here(event("PostToolUseFailure", s, edit + R"(,"error_message":"not found")")), V{});

  // Stop and Notification name no session: Stop takes the terminal's.
  EXPECT_EQ(here(event("Stop", "", R"(,"stop_reason":"end_turn")")), V{head("stop", s) + R"(,"b":0})"});
  EXPECT_EQ(here(event("Notification", "", R"(,"message":"Turn completed, awaiting your input")")), V{});
  EXPECT_EQ(here(event("SessionEnd", s, R"(,"conversation_id":"default")")), V{head("close", s) + "}"});
  EXPECT_FALSE(testutil::exists(state + "/base/" + s));
}

TEST_F(Letta, StopIsTheSessionLastNamedOnItsOwnTerminal) {
  // Two agents in two terminals, their turns ending in turn.
  EXPECT_EQ(run(event("UserPromptSubmit", "agent-one"), pty.path).first, V{head("start", "agent-one") + "}"});
  EXPECT_EQ(run(event("SessionStart", "agent-two"), other.path).second, V{head("open", "agent-two") + "}"});
  EXPECT_EQ(run(event("Stop", ""), pty.path), (std::pair<V, V>{{head("stop", "agent-one") + R"(,"b":0})"}, {}}));
  EXPECT_EQ(run(event("Stop", ""), other.path), (std::pair<V, V>{{}, {head("stop", "agent-two") + R"(,"b":0})"}}));
  // A later prompt on the first terminal from another agent takes its place there.
  run(event("UserPromptSubmit", "agent-three"), pty.path);
  EXPECT_EQ(run(event("Stop", ""), pty.path).first, V{head("stop", "agent-three") + R"(,"b":0})"});
  EXPECT_EQ(run(event("Stop", ""), other.path).second, V{head("stop", "agent-two") + R"(,"b":0})"});
  // No terminal, or a terminal no session was named on: nothing, never a guess.
  EXPECT_EQ(run(event("Stop", ""), ""), (std::pair<V, V>{}));
  testutil::Pty third;
  run(event("Stop", ""), third.path);
  EXPECT_EQ(payloads(third.drain()), V{});
}

}  // namespace
