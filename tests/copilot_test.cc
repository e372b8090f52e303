// Copilot CLI's events, as recorded from the real agent, through its
// translation; and the files a patch names.
#include "agents/copilot.h"

#include <gtest/gtest.h>

#include <string>

#include "util/files.h"
#include "util/show.h"
#include "util/text.h"

namespace quarvo {
namespace {

// The recorded sessions' ids, shortened in the table below.
std::string shorten(const std::string& s) {
  return testutil::replaceAll(s, {{"6b816cd3-585e-44b1-addd-0cf40c1a06c4", "S"}, {"65509923-a22f-4232-b767-26df3d183e95", "A"}, {"b5647dcf-09d6-4598-8318-ebf2b501fda7", "P"}});
}

TEST(Copilot, RecordedSessions) {
  const std::string sc = R"(","s":"S","c":"/home/dev/app"})";
  const std::string pc = R"(","s":"P","c":"/home/dev/app"})";
  const std::string hello = " /home/dev/app/hello.py";
  const struct {
    const char* file;
    std::string want;
  } cases[] = {
      {"0001-SessionStart.json", R"({"v":1,"e":"open)" + sc},
      {"0002-UserPromptSubmit.json", R"({"v":1,"e":"start)" + sc},
      // create: a whole file
      {"0003-PreToolUse-Write.json", R"({"v":1,"e":"pre)" + sc + " measure=before" + hello + "(whole)"},
      {"0005-PostToolUse-Write.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + hello + "(whole)"},
      // Other tools and the agent's own event names are not shown.
      {"0004-permissionRequest.json", "none"},
      {"0006-PreToolUse-Read.json", "none"},
      {"0007-PostToolUse-Read.json", "none"},
      {"0021-PreToolUse-Bash.json", "none"},
      {"0024-PreToolUse-Agent.json", "none"},
      {"0025-SubagentStart-registered.json", "none"},
      {"0032-PostToolUse-Agent.json", "none"},
      {"0008-PreToolUse-Edit.json", R"({"v":1,"e":"pre)" + sc + " measure=before" + hello},
      {"0010-PostToolUse-Edit.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + hello},
      // A failed edit only drops its pending copy; the failure event comes
      // for every tool, whatever the registration's matcher.
      {"0015-PostToolUseFailure-Edit.json", R"({"v":1,"e":")" + sc + " measure=drop" + hello},
      {"0017-PostToolUseFailure-Write.json", R"({"v":1,"e":")" + sc + " measure=drop" + hello + "(whole)"},
      // A subagent's own events carry its id as their session: its edits go
      // to the session it works for, its prompt and stop are not shown.
      {"0026-UserPromptSubmit.json", "none"},
      {"0027-PreToolUse-Write.json",
       R"({"v":1,"e":"pre","s":"S","a":"A","c":"/home/dev/app"} measure=before /home/dev/app/sub.txt(whole))"},
      {"0030-Stop.json", "none"},
      {"0031-SubagentStop.json", R"({"v":1,"e":"substop","s":"S","a":"A","c":"/home/dev/app"})"},
      {"0033-Stop.json", R"({"v":1,"e":"stop","s":"S","c":"/home/dev/app","b":0})"},
      {"0034-SessionEnd.json", R"({"v":1,"e":"close)" + sc},
      // The patch tool: one event for every file the patch names.
      {"patch-0003-PreToolUse-Edit.json",
       R"({"v":1,"e":"pre)" + pc + " measure=before /home/dev/app/added.txt(whole) /home/dev/app/notes.md"},
      {"patch-0004-PostToolUse-Edit.json",
       R"({"v":1,"e":"edit)" + pc + " measure=after /home/dev/app/added.txt(whole) /home/dev/app/notes.md"},
      {"patch-0006-PostToolUseFailure-Edit.json", R"({"v":1,"e":")" + pc + " measure=drop /home/dev/app/notes.md"},
      {"patch-0008-PostToolUse-Edit.json", R"({"v":1,"e":"edit)" + pc + " measure=after /home/dev/app/added.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shorten(testutil::show(translateCopilot(testutil::sample(std::string("copilot/") + c.file)))),
              c.want)
        << c.file;
  }
}

TEST(Copilot, EventsThatShowNothing) {
  const char* const cases[] = {
      "",
      "{",
      R"({"hook_event_name":"Stop","cwd":"/w"})",                             // no session
      R"({"hook_event_name":"PreToolUse","session_id":"s","tool_name":"Write","tool_input":{"path":"rel.txt"}})",
      R"({"hook_event_name":"PreToolUse","session_id":"s","tool_name":"Write","tool_input":{}})",
      R"({"hook_event_name":"PreToolUse","session_id":"s","tool_name":"Edit","tool_input":"no patch here"})",
      R"({"hook_event_name":"PostToolUseFailure","session_id":"s","tool_name":"Bash","tool_input":{"command":"x"}})",
      // A subagent's edit without the session it works for.
      R"({"hook_event_name":"PreToolUse","session_id":"a","agent_id":"a","tool_name":"Write","tool_input":{"path":"/x"}})",
      R"({"hook_event_name":"preToolUse","session_id":"s","tool_name":"Write","tool_input":{"path":"/x"}})",
  };
  for (const char* c : cases) EXPECT_EQ(testutil::show(translateCopilot(c)), "none") << c;
}

}  // namespace
}  // namespace quarvo
