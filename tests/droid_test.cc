// Factory Droid's hook events, as recorded from the real agent, through its
// translation: Create and Edit measured from the file, the other events as
// Claude Code's.
#include "agents/droid.h"

#include <gtest/gtest.h>

#include <string>

#include "util/files.h"
#include "util/show.h"
#include "util/text.h"

namespace quarvo {
namespace {

std::string shorten(const std::string& s) {
  return testutil::replaceAll(s, {{"191d2042-545f-4212-ad74-4cd6327f9e2a", "S"}});
}

TEST(Droid, RecordedSession) {
  const std::string sc = R"(","s":"S","c":"/home/dev/app"})";
  const std::string a = " /home/dev/app/a.txt";
  const std::string b = " /home/dev/app/b.txt";
  const struct {
    const char* file;
    std::string want;
  } cases[] = {
      {"01-SessionStart.json", R"({"v":1,"e":"open)" + sc},
      {"02-UserPromptSubmit.json", R"({"v":1,"e":"start)" + sc},
      {"03-PreToolUse-Create.json", R"({"v":1,"e":"pre)" + sc + " measure=before" + a + "(whole)"},
      // tool_response is a JSON text: not read, the file itself is measured.
      {"04-PostToolUse-Create.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + a + "(whole)"},
      {"05-PreToolUse-Edit.json", R"({"v":1,"e":"pre)" + sc + " measure=before" + a},
      {"06-PostToolUse-Edit.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + a},
      {"08-PostToolUse-Create.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + a + "(whole)"},
      // The failing edit: its PreToolUse is all there is.
      {"09-PreToolUse-Edit.json", R"({"v":1,"e":"pre)" + sc + " measure=before" + a},
      {"11-PostToolUse-Create.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + b + "(whole)"},
      {"13-PostToolUse-Edit.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + b},
      {"14-Stop.json", R"({"v":1,"e":"stop","s":"S","c":"/home/dev/app","b":0})"},
      {"15-SessionEnd.json", R"({"v":1,"e":"close)" + sc},
      {"16-SessionEnd.json", R"({"v":1,"e":"close)" + sc},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shorten(testutil::show(translateDroid(testutil::sample("droid/" + std::string(c.file))))), c.want)
        << c.file;
  }
}

TEST(Droid, OtherToolsAndPaths) {
  const auto ev = [](std::string_view name, std::string_view tool, std::string_view path) {
    return R"({"session_id":"s1","cwd":"/w","hook_event_name":")" + std::string(name) +
           R"(","tool_name":")" + std::string(tool) + R"(","tool_input":{"file_path":")" +
           std::string(path) + R"(","old_str":"a","new_str":"b"}})";
  };
  EXPECT_EQ(testutil::show(translateDroid(ev("PreToolUse", "Read", "/w/a"))), "none");
  EXPECT_EQ(testutil::show(translateDroid(ev("PreToolUse", "Edit", "a"))), "none");
  EXPECT_EQ(testutil::show(translateDroid(ev("PreToolUse", "Edit", ""))), "none");
  // Claude Code's tool names are not Droid's.
  EXPECT_EQ(testutil::show(translateDroid(ev("PostToolUse", "Write", "/w/a"))), "none");
  EXPECT_EQ(testutil::show(translateDroid(ev("Notification", "Edit", "/w/a"))), "none");
  EXPECT_EQ(testutil::show(translateDroid(ev("PostToolUse", "Edit", "/w/a"))),
            R"({"v":1,"e":"edit","s":"s1","c":"/w"} measure=after /w/a)");
}

}  // namespace
}  // namespace quarvo
