// Agents that start their hooks detached, in-process: Qwen Code's and
// Droid's sequences go to the ancestor route only, wrapped for the
// multiplexer; `claude` run by Droid does what `droid` does, and run by
// Claude Code stays as it was.
#include "dispatch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "util/fakes.h"
#include "util/files.h"
#include "util/wire.h"

using namespace quarvo;

namespace {

using testutil::fakeEnv;
using testutil::memSink;
using testutil::memSource;

struct outcome {
  std::string out, terminal, ancestor;
  int ancestorWrites = 0;
};

// Runs `command` on `event` with a linked HOME and `vars` added.
outcome runHook(std::string_view command, const std::string& event, std::map<std::string, std::string> vars = {}) {
  testutil::LinkedHome h;
  fakeEnv e;
  e.vars = std::move(vars);
  e.vars["HOME"] = h.home.path();
  memSource in(event);
  memSink out, terminal, ancestor;
  run({command}, in, out, e, &terminal, &ancestor);
  return {out.out, terminal.out, ancestor.out, ancestor.writes};
}

const std::string kOpen = testutil::sample("droid/01-SessionStart.json");
const std::string kOpenPayload =
    R"({"v":1,"e":"open","s":"191d2042-545f-4212-ad74-4cd6327f9e2a","c":"/home/dev/app"})";

// The payload of each bare sequence in `bytes`, checked against the test key.
std::vector<std::string> payloads(const std::string& bytes) {
  std::vector<std::string> out;
  for (const std::string& s : testutil::sequenceTexts(bytes)) out.push_back(testutil::verifiedText(s));
  return out;
}

TEST(Detached, QwenAndDroidWriteToTheAncestorRouteOnly) {
  for (const char* command : {"droid", "qwen"}) {
    const std::string event = command == std::string("droid") ? kOpen : testutil::sample("qwen/02-UserPromptSubmit.json");
    const outcome o = runHook(command, event);
    EXPECT_EQ(o.out, "") << command;
    EXPECT_EQ(o.terminal, "") << command;
    EXPECT_EQ(o.ancestorWrites, 1) << command;
    ASSERT_EQ(payloads(o.ancestor).size(), 1u) << command;
    EXPECT_TRUE(o.ancestor.starts_with("\x1b]777;quarvo-link;")) << command;
  }
}

TEST(Detached, WrappedForTheMultiplexer) {
  const outcome o = runHook("droid", kOpen, {{"TMUX", "/tmp/tmux-0/default,1,0"}, {"TERM_PROGRAM", "tmux"}});
  EXPECT_TRUE(o.ancestor.starts_with("\x1bPtmux;\x1b\x1b]777;quarvo-link;")) << o.ancestor;
  EXPECT_TRUE(o.ancestor.ends_with("\x07\x1b\\"));
}

TEST(Detached, ClaudeUnderDroidRunsAsDroid) {
  // Droid's Create, which Claude Code's translation does not know, is measured.
  const std::string create = testutil::sample("droid/03-PreToolUse-Create.json");
  const outcome asDroid = runHook("droid", create);
  const outcome underDroid = runHook("claude", create, {{"DROID_PROJECT_DIR", "/home/dev/app"}});
  EXPECT_EQ(underDroid.out, "");
  EXPECT_EQ(payloads(underDroid.ancestor), payloads(asDroid.ancestor));
  ASSERT_EQ(payloads(underDroid.ancestor).size(), 1u);
  EXPECT_EQ(payloads(runHook("claude", kOpen, {{"DROID_PROJECT_DIR", "/p"}}).ancestor),
            std::vector<std::string>{kOpenPayload});

  // Under Claude Code (DROID_PROJECT_DIR unset or empty): the output line, as ever.
  for (const auto& vars : {std::map<std::string, std::string>{}, {{"DROID_PROJECT_DIR", ""}},
                           {{"CLAUDECODE", "1"}, {"CLAUDE_PROJECT_DIR", "/home/dev/app"}}}) {
    const outcome o = runHook("claude", kOpen, vars);
    EXPECT_EQ(o.ancestor, "");
    EXPECT_EQ(testutil::verifiedText(testutil::payloadOfLine(o.out)), kOpenPayload);
  }
  // The other agents' commands never change for it.
  EXPECT_EQ(runHook("gemini", kOpen, {{"DROID_PROJECT_DIR", "/p"}}).ancestor, "");
}

}  // namespace
