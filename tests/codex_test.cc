// Codex CLI's hook events, as recorded from the real agent, through its
// translation: its lifecycle events alone.
#include "agents/codex.h"

#include <gtest/gtest.h>

#include <string>

#include "util/files.h"
#include "util/show.h"

namespace quarvo {
namespace {

TEST(Codex, RecordedSession) {
  const std::string sc = R"(","s":"01a28116-3a70-7990-9d3b-ad0c341d3e60","c":"/home/dev/app")";
  const struct {
    const char* file;
    std::string want;
  } cases[] = {
      {"01-SessionStart.json", R"({"v":1,"e":"open)" + sc + "}"},
      {"02-UserPromptSubmit.json", R"({"v":1,"e":"start)" + sc + "}"},
      {"03-Stop.json", R"({"v":1,"e":"stop)" + sc + R"(,"b":0})"},
      {"04-SessionEnd.json", R"({"v":1,"e":"close)" + sc + "}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testutil::show(translateCodex(testutil::sample("codex/" + std::string(c.file)))), c.want) << c.file;
  }
}

TEST(Codex, OtherEvents) {
  for (const char* e : {
           R"({"session_id":"s","cwd":"/w","hook_event_name":"PreToolUse","tool_name":"apply_patch"})",
           R"({"session_id":"s","cwd":"/w","hook_event_name":"PermissionRequest"})",
           R"({"session_id":"","cwd":"/w","hook_event_name":"Stop"})",
           R"({"cwd":"/w","hook_event_name":"Stop"})",
           R"({"session_id":"s","hook_event_name":"stop"})",
       }) {
    EXPECT_EQ(testutil::show(translateCodex(e)), "none") << e;
  }
}

}  // namespace
}  // namespace quarvo
