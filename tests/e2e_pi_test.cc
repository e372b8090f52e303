// The built binary as pi's extension runs it: `quarvo-hook pi` on the calls
// the extension writes, with real files changing between a tool's call and
// its result the way pi's tools change them. The sequences reach the
// controlling terminal signed, `k` and the changed lines come from the files,
// snapshots hold each file's content from before the prompt's first edit, and
// every run exits 0 with nothing on standard output or error.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "util/files.h"
#include "util/programs.h"
#include "util/wire.h"

namespace {

using V = std::vector<std::string>;

class Pi : public ::testing::Test {
 protected:
  testutil::LinkedHome linked;
  const testutil::TempDir& home = linked.home;
  std::string state = linked.state;
  std::string work = home / "app";
  std::string session = "01a28014-3b25-7420-84e6-562d0d36cdc2";
  testutil::Pty pty;

  void SetUp() override { ASSERT_EQ(mkdir(work.c_str(), 0700), 0); }

  // Runs the hook on a call with `members` before the common ones; returns
  // the payloads that reached the terminal, each one's "h" checked.
  V hook(const std::string& members) {
    const std::string doc = "{" + members + R"(,"sessionId":")" + session + R"(","cwd":")" + work + "\"}";
    testutil::Result r = testutil::runProgram(testutil::hookCommand({"pi"}),
                                              {{"HOME", home.path()}, {"TERM_PROGRAM", "Quarvo"}}, doc, 30, pty.path);
    EXPECT_EQ(r.status, 0) << members;
    EXPECT_EQ(r.out, "") << members;
    EXPECT_EQ(r.err, "") << members;
    V out;
    for (const std::string& text : testutil::sequenceTexts(pty.drain())) out.push_back(testutil::verifiedText(text));
    return out;
  }
  std::string tool(const std::string& event, const std::string& name, const std::string& path) const {
    return R"("event":")" + event + R"(","toolName":")" + name + R"(","path":")" + path + "\"";
  }
  std::string head(const std::string& e) const {
    return R"({"v":1,"e":")" + e + R"(","s":")" + session + R"(","c":")" + work + "\"";
  }
  std::string edited(const std::string& path, const std::string& rest) const {
    return head("edit") + R"(,"f":")" + path + "\"" + rest + R"(,"n":")" + testutil::snapshotName(path) + "\"";
  }
};

TEST_F(Pi, SessionWithEditsMeasuredFromTheFiles) {
  const std::string a = work + "/a.txt";
  const std::string folder = state + "/base/" + session;
  EXPECT_EQ(hook(R"("event":"session_start","reason":"startup")"), V{head("open") + "}"});
  EXPECT_EQ(hook(R"("event":"before_agent_start")"), V{head("start") + "}"});

  EXPECT_EQ(hook(tool("tool_call", "write", a)), V{head("pre") + R"(,"f":")" + a + "\"}"});
  testutil::writeFile(a, "eins\nzwei\ndrei\n");
  EXPECT_EQ(hook(tool("tool_result", "write", a) + R"(,"isError":false)"),
            V{edited(a, R"(,"k":"create")") + R"(,"r":[[1,3]]})"});

  hook(tool("tool_call", "edit", a));
  testutil::writeFile(a, "eins\nzweite Zeile — grün\ndrei\n");
  EXPECT_EQ(hook(tool("tool_result", "edit", a) + R"(,"isError":false)"), V{edited(a, "") + R"(,"r":[[2,1]]})"});

  // write over a file that is there: an update, two separated lines.
  hook(tool("tool_call", "write", a));
  testutil::writeFile(a, "EINS\nzweite Zeile — grün\nDREI\n");
  EXPECT_EQ(hook(tool("tool_result", "write", a) + R"(,"isError":false)"),
            V{edited(a, R"(,"k":"update")") + R"(,"r":[[1,1],[3,1]]})"});
  EXPECT_EQ(testutil::readFile(folder + "/" + testutil::snapshotName(a)), "QUARVO-BASE 1 absent\n");

  // A failed edit drops its pending copy and shows nothing.
  hook(tool("tool_call", "edit", a));
  EXPECT_EQ(hook(tool("tool_result", "edit", a) + R"(,"isError":true)"), V{});
  EXPECT_EQ(testutil::listDir(folder), V{testutil::snapshotName(a)});

  EXPECT_EQ(hook(R"("event":"agent_end")"), V{head("stop") + R"(,"b":0})"});
  // A reload keeps the session as it is.
  EXPECT_EQ(hook(R"("event":"session_shutdown","reason":"reload")"), V{});
  EXPECT_TRUE(testutil::exists(folder));
  EXPECT_EQ(hook(R"("event":"session_shutdown","reason":"quit")"), V{head("close") + "}"});
  EXPECT_FALSE(testutil::exists(folder));
}

}  // namespace
