// What a person gets when asking the program for help or its version, and
// that the agents' commands stay hook runs whatever words follow them.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "agents/rows.h"
#include "process.h"
#include "usage.h"
#include "util/files.h"
#include "util/programs.h"

using testutil::TempDir;

namespace {

TEST(Help, PeopleAskingForHelpGetTheUsage) {
  TempDir home;
  const std::map<std::string, std::string> env = {{"HOME", home.path()}, {"PATH", "/usr/bin:/bin"}};
  const std::string version = std::string(quarvo::kVersion) + "\n";
  const struct {
    std::vector<std::string> args;
    std::string out;  // the whole standard output
  } cases[] = {
      {{}, std::string(quarvo::programUsage())},
      {{"help"}, std::string(quarvo::programUsage())},
      {{"--help"}, std::string(quarvo::programUsage())},
      {{"-h"}, std::string(quarvo::programUsage())},
      {{"version"}, version},
      {{"--version"}, version},
      {{"doctor", "--help"}, std::string(quarvo::commandUsage("doctor"))},
      {{"doctor", "help"}, std::string(quarvo::commandUsage("doctor"))},
      {{"doctor", "--probe", "-h"}, std::string(quarvo::commandUsage("doctor"))},
      {{"install", "help"}, std::string(quarvo::commandUsage("install"))},
      {{"install", "--dry-run", "--help"}, std::string(quarvo::commandUsage("install"))},
      {{"uninstall", "-h"}, std::string(quarvo::commandUsage("uninstall"))},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    testutil::Result r = testutil::runProgram(testutil::hookCommand(c.args), env, "", 30);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(testutil::listDir(home.path()).empty()) << "help changes no file";
  }
}

// A word a person's command does not take: the usage on standard error, status 2 for
// doctor, 1 for install (its failures' status), and nothing done.
TEST(Help, UnknownArgumentsAreRefusedWithTheUsage) {
  TempDir home;
  const std::map<std::string, std::string> env = {{"HOME", home.path()}, {"PATH", "/usr/bin:/bin"}};
  const struct {
    std::vector<std::string> args;
    std::string err;
    int status;
  } cases[] = {
      {{"doctor", "--probes"}, "quarvo-hook doctor: unknown argument --probes\n" + std::string(quarvo::commandUsage("doctor")), 2},
      {{"install", "--frob"}, "quarvo-hook install: unknown option --frob\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    testutil::Result r = testutil::runProgram(testutil::hookCommand(c.args), env, "", 30);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    EXPECT_TRUE(testutil::listDir(home.path()).empty());
  }
}

// Every row's command, as a word of the list, and the list's lines wrapped
// inside 80 columns.
TEST(Help, UsagesNameEveryAgentsCommand) {
  for (const std::string& text : {quarvo::programUsage(), quarvo::commandUsage("install")}) {
    for (const quarvo::agent& a : quarvo::agents()) {
      const std::string word(a.command);
      bool found = false;
      for (size_t at = text.find(word); at != std::string::npos && !found; at = text.find(word, at + 1)) {
        const char before = at == 0 ? ' ' : text[at - 1], after = text[at + word.size()];
        found = (before == ' ' || before == '(' || before == '\n') && (after == ',' || after == ')' || after == '\n');
      }
      EXPECT_TRUE(found) << word << " in\n" << text;
    }
    const std::string first = std::string(quarvo::agents().front().command) + ",";
    const std::string last(quarvo::agents().back().command);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.find(first) != std::string::npos || line.ends_with(last) || line.find(last + ")") != std::string::npos) {
        EXPECT_LE(line.size(), 80u) << line;
      }
    }
  }
}

// An agent's command is a hook run whatever follows it: "help" after it is no
// request for the usage; nor is a word no command takes answered at all.
TEST(Help, AgentsCommandsStayHookRuns) {
  TempDir home;
  const std::map<std::string, std::string> env = {{"HOME", home.path()}, {"PATH", "/usr/bin:/bin"}};
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"claude", "--help"}, {"gemini", "help"}, {"codex", "-h"}, {"no-such-command"}, {"Help"}}) {
    SCOPED_TRACE(args[0]);
    testutil::Result r = testutil::runProgram(testutil::hookCommand(args), env,
                                              R"({"hook_event_name":"Stop","session_id":"s"})", 30);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
