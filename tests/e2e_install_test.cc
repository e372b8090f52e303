// The built program's install and uninstall on a HOME where every agent is
// installed: doctor then reports each one registered, and after uninstall
// none, with every other setting as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "agents/rows.h"
#include "util/files.h"
#include "util/programs.h"

using testutil::TempDir;

namespace {

TEST(E2eInstall, DoctorSeesEveryAgentRegisteredThenNone) {
  TempDir home;
  const std::string bin = home / "bin";
  ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((home / ".quarvo").c_str(), 0700), 0);
  testutil::writeFile(home / ".quarvo/hook.conf", "always = 1\n");
  ASSERT_EQ(symlink(testutil::hookCommand({}).back().c_str(), (bin + "/quarvo-hook").c_str()), 0);
  for (const quarvo::agent& a : quarvo::agents()) {
    testutil::writeFile(bin + "/" + std::string(a.program), "#!/bin/sh\n", 0700);
  }
  ASSERT_EQ(mkdir((home / ".claude").c_str(), 0700), 0);
  const std::string claude = "{\n  \"model\": \"opus\",\n  \"hooks\": {\"Stop\": [{\"hooks\": [{\"type\": \"command\", \"command\": \"say done\"}]}]}\n}\n";
  testutil::writeFile(home / ".claude/settings.json", claude);
  const std::map<std::string, std::string> env = {{"HOME", home.path()}, {"PATH", bin + ":/usr/bin:/bin"}};
  auto doctor = [&] { return testutil::runProgram(testutil::hookCommand({"doctor"}), env, "").out; };

  testutil::Result r = testutil::runProgram(testutil::hookCommand({"install"}), env, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string report = doctor();
  ASSERT_FALSE(quarvo::findAgent("codex")->trustStep.empty());
  for (const quarvo::agent& a : quarvo::agents()) {
    EXPECT_NE(report.find("ok      " + std::string(a.name) + ": registered in "), std::string::npos) << report;
    EXPECT_NE(r.out.find(std::string(a.name) + ": "), std::string::npos) << r.out;
    // What is left to do in the agent (Codex's trust in /hooks): said by
    // install on the agent's next line, and by doctor below its line.
    if (a.trustStep.empty()) continue;
    const std::string name(a.name), step(a.trustStep);
    EXPECT_NE(r.out.find("\n" + name + ": " + step + "\n"), std::string::npos) << r.out;
    const size_t line = report.find("ok      " + name + ": registered in ");
    const size_t eol = report.find('\n', line);
    EXPECT_EQ(report.compare(eol + 1, 8 + step.size(), "        " + step), 0) << report;
  }
  EXPECT_EQ(report.find("more than once"), std::string::npos) << report;

  r = testutil::runProgram(testutil::hookCommand({"uninstall"}), env, "");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string after = doctor();
  for (const quarvo::agent& a : quarvo::agents()) {
    EXPECT_NE(after.find(std::string(a.name) + ": installed, but the hook is not registered"), std::string::npos) << after;
    if (!a.trustStep.empty()) {
      EXPECT_EQ(r.out.find(std::string(a.trustStep)), std::string::npos) << "uninstall says nothing of it: " << r.out;
      EXPECT_EQ(after.find(std::string(a.trustStep)), std::string::npos) << "nor doctor, once none is registered";
    }
  }
  // Claude Code's settings hold what they held (written again, so only the
  // layout may differ).
  EXPECT_EQ(testutil::readFile(home / ".claude/settings.json"),
            "{\n  \"model\": \"opus\",\n  \"hooks\": {\n    \"Stop\": [\n      {\n        \"hooks\": [\n          {\n"
            "            \"type\": \"command\",\n            \"command\": \"say done\"\n          }\n        ]\n      }\n"
            "    ]\n  }\n}\n");
  EXPECT_EQ(testutil::readFile(home / ".claude/settings.json.quarvo-backup"), claude);
  // The backup is named; the folders install made are gone, with a line each.
  EXPECT_NE(r.out.find("Claude Code: removed from " + home / ".claude/settings.json (" ), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("your copy from before install is kept as " + home / ".claude/settings.json.quarvo-backup"),
            std::string::npos)
      << r.out;
  for (const std::string dir : {".copilot", ".config", ".pi", ".gemini", ".qwen", ".factory", ".codex"}) {
    EXPECT_FALSE(testutil::exists(home / dir)) << dir << "\n" << r.out;
    EXPECT_NE(r.out.find(home / dir), std::string::npos) << dir << "\n" << r.out;
  }
  EXPECT_TRUE(testutil::exists(home / ".claude")) << "not made by install";
  EXPECT_NE(after.find("problem no agent runs the hook here"), std::string::npos) << after;
  EXPECT_TRUE(after.ends_with("verdict: nothing would reach the terminal; see the problems above\n")) << after;
  // The errors of a command for a person: on standard error, status 1.
  r = testutil::runProgram(testutil::hookCommand({"install", "nosuch"}), env, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("no agent named"), std::string::npos);
}

// Gemini CLI's refusals name the way round: a settings file with comments
// (which Gemini CLI reads) is left as it is and the extension offered; a
// folder Gemini CLI does not trust is named.
TEST(E2eInstall, GeminiRefusalsNameTheWayRound) {
  TempDir home;
  ASSERT_EQ(mkdir((home / ".gemini").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((home / "proj").c_str(), 0700), 0);
  const std::string commented = "// mine\n{\"ui\": {}}\n";
  testutil::writeFile(home / ".gemini/settings.json", commented);
  testutil::writeFile(home / ".gemini/trustedFolders.json", "{\"" + home / "proj" + "\": \"DO_NOT_TRUST\"}");
  const std::map<std::string, std::string> env = {{"HOME", home.path()}, {"PATH", "/usr/bin:/bin"}};
  auto installIn = [&](std::vector<std::string> args) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", home / "proj"};
    for (const std::string& w : testutil::hookCommand(args)) argv.push_back(w);
    return testutil::runProgram(argv, env, "");
  };
  testutil::Result r = installIn({"install", "gemini"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("`quarvo-hook install --extension gemini` registers the hook through its extension"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(testutil::readFile(home / ".gemini/settings.json"), commented);

  r = installIn({"install", "--project", ".", "gemini"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Gemini CLI: note: it does not trust " + home / "proj"), std::string::npos) << r.out;
  EXPECT_TRUE(testutil::exists(home / "proj/.gemini/settings.json"));

  r = installIn({"install", "--extension", "gemini"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("trust"), std::string::npos) << r.out;
  EXPECT_TRUE(testutil::exists(home / ".gemini/extensions/quarvo-hook/hooks/hooks.json"));
  EXPECT_EQ(testutil::readFile(home / ".gemini/settings.json"), commented);
}

}  // namespace
