// The agent rows against what ships and what the README tells users: every
// registration block and every shipped registration file registers exactly
// the events of its agent's row, with the row's matcher on its tool events.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "agents/rows.h"
#include "hook_command.h"
#include "install/hook_files.h"
#include "util/files.h"

namespace quarvo {
namespace {

using nlohmann::ordered_json;

// What a `hooks` block in Claude Code's shape says wrong for agent `a`; "" when
// it registers hookCommandLine(<command>) on exactly the row's events, once each,
// with the row's matcher on the tool events and none on the others, and the
// row's further members of the entry.
std::string blockProblems(const ordered_json& doc, const agent& a) {
  if (!doc.is_object() || !doc.contains("hooks") || !doc["hooks"].is_object()) return "no hooks object";
  const std::string command = hookCommandLine(a.command, a.drainInput);
  std::string problems;
  std::set<std::string> seen;
  for (const auto& [event, groups] : doc["hooks"].items()) {
    seen.insert(event);
    if (std::find(a.events.begin(), a.events.end(), event) == a.events.end()) {
      problems += event + " is no event of the row; ";
      continue;
    }
    const bool tool = std::find(a.toolEvents.begin(), a.toolEvents.end(), event) != a.toolEvents.end();
    if (!groups.is_array() || groups.size() != 1) {
      problems += event + " has not one group; ";
      continue;
    }
    const ordered_json& g = groups[0];
    if (tool != g.contains("matcher")) problems += event + (tool ? " has no matcher; " : " has a matcher; ");
    if (tool && g.value("matcher", "") != a.matcher) problems += event + " has another matcher; ";
    if (!g.contains("hooks") || g["hooks"].size() != 1 || g["hooks"][0].value("command", "") != command ||
        g["hooks"][0].value("type", "") != "command")
      problems += event + " does not run " + command + " once; ";
    if (!a.entryMembers.empty() && g.contains("hooks") && g["hooks"].size() == 1) {
      const ordered_json members = ordered_json::parse(a.entryMembers);
      for (const auto& [name, value] : members.items()) {
        if (g["hooks"][0].value(name, ordered_json()) != value) problems += event + " has no \"" + name + "\" of the row; ";
      }
    }
  }
  for (std::string_view e : a.events) {
    if (!seen.count(std::string(e))) problems += std::string(e) + " is missing; ";
  }
  return problems;
}

// The README's section for `name`: from its heading to the next one.
std::string readmeSection(const std::string& readme, const std::string& name) {
  const std::string heading = "\n## Register it with " + name + "\n";
  const size_t at = readme.find(heading);
  if (at == std::string::npos) return {};
  const size_t end = readme.find("\n## ", at + heading.size());
  return readme.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The ```json blocks of `text` that hold a hooks block.
std::vector<std::string> hooksBlocks(const std::string& text) {
  std::vector<std::string> blocks;
  size_t at = 0;
  while ((at = text.find("```json\n", at)) != std::string::npos) {
    at += 8;
    const size_t end = text.find("```", at);
    std::string body = text.substr(at, end - at);
    if (body.find("\"hooks\"") != std::string::npos) blocks.push_back(body);
    at = end;
  }
  return blocks;
}

TEST(Rows, CommandsAndRoutesAreWellFormed) {
  std::set<std::string_view> commands;
  for (const agent& a : agents()) {
    EXPECT_TRUE(commands.insert(a.command).second) << a.command << " twice";
    EXPECT_EQ(findAgent(a.command), &a);
    EXPECT_FALSE(a.name.empty() || a.program.empty()) << a.command;
    EXPECT_FALSE(a.routes.empty()) << a.command << " can be registered nowhere";
    for (const route& r : a.routes) {
      EXPECT_TRUE(r.path.starts_with("~/") || r.path.starts_with("./")) << a.command << ": " << r.path;
    }
    for (std::string_view e : a.toolEvents) {
      EXPECT_NE(std::find(a.events.begin(), a.events.end(), e), a.events.end()) << a.command << ": " << e;
    }
    EXPECT_EQ(a.toolEvents.empty(), a.matcher.empty()) << a.command;
    if (!a.entryMembers.empty()) {
      EXPECT_TRUE(ordered_json::parse(a.entryMembers, nullptr, false).is_object()) << a.command << ": entryMembers";
    }
  }
}

TEST(Rows, TheReadmesBlocksRegisterTheRowsEvents) {
  const std::string readme = testutil::readFile(testutil::sourcePath("README.md"));
  for (const agent& a : agents()) {
    const std::string section = readmeSection(readme, std::string(a.name));
    ASSERT_FALSE(section.empty()) << "no README section \"Register it with " << a.name << "\"";
    const std::vector<std::string> blocks = hooksBlocks(section);
    // Agents registered by hook files show the file's text and every file's name.
    if (std::any_of(a.routes.begin(), a.routes.end(), [](const route& r) { return r.how == shape::kHookFiles; })) {
      EXPECT_TRUE(blocks.empty()) << a.name;
      EXPECT_NE(section.find("```sh\n" + hookFileText(a.command) + "```"), std::string::npos) << a.name;
      for (std::string_view e : a.events) EXPECT_NE(section.find("`" + std::string(e) + "`"), std::string::npos) << e;
      continue;
    }
    // Agents registered by hook events show a block for them; plugin agents none.
    EXPECT_EQ(blocks.empty(), a.events.empty()) << a.name;
    for (const std::string& block : blocks) {
      const ordered_json doc = ordered_json::parse(block, nullptr, false);
      ASSERT_FALSE(doc.is_discarded()) << a.name << ": a README block is no JSON:\n" << block;
      EXPECT_EQ(blockProblems(doc, a), "") << a.name << "'s README block:\n" << block;
    }
  }
}

TEST(Rows, TheShippedFilesRegisterTheRowsEvents) {
  for (const agent& a : agents()) {
    if (a.shipped.empty()) continue;
    const std::string text = testutil::readFile(testutil::sourcePath(std::string(a.shipped)));
    ASSERT_FALSE(text.empty()) << a.shipped;
    if (a.shipped.ends_with(".json")) {
      const ordered_json doc = ordered_json::parse(text, nullptr, false);
      ASSERT_FALSE(doc.is_discarded()) << a.shipped;
      EXPECT_EQ(blockProblems(doc, a), "") << a.shipped;
    } else {
      // A plugin starts the program with the row's command.
      EXPECT_NE(text.find("'quarvo-hook'"), std::string::npos) << a.shipped;
      EXPECT_NE(text.find("'" + std::string(a.command) + "'"), std::string::npos) << a.shipped;
    }
  }
}

// The check itself finds each kind of fault.
TEST(Rows, BlockProblemsAreFound) {
  const agent& claude = *findAgent("claude");
  const ordered_json good = ordered_json::parse(testutil::readFile(testutil::sourcePath("plugin/hooks/hooks.json")));
  ASSERT_EQ(blockProblems(good, claude), "");
  const struct {
    const char* name;
    void (*spoil)(ordered_json&);
  } cases[] = {
      {"an event missing", [](ordered_json& d) { d["hooks"].erase("Stop"); }},
      {"an event of no row", [](ordered_json& d) { d["hooks"]["AfterTool"] = d["hooks"]["Stop"]; }},
      {"another matcher", [](ordered_json& d) { d["hooks"]["PreToolUse"][0]["matcher"] = "Edit"; }},
      {"a matcher on a lifecycle event", [](ordered_json& d) { d["hooks"]["Stop"][0]["matcher"] = "Edit"; }},
      {"another command", [](ordered_json& d) { d["hooks"]["Stop"][0]["hooks"][0]["command"] = "quarvo-hook gemini"; }},
      {"two groups", [](ordered_json& d) { d["hooks"]["Stop"].push_back(d["hooks"]["Stop"][0]); }},
  };
  for (const auto& c : cases) {
    ordered_json doc = good;
    c.spoil(doc);
    EXPECT_NE(blockProblems(doc, claude), "") << c.name;
  }
}

}  // namespace
}  // namespace quarvo
