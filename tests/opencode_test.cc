// opencode's plugin calls, as recorded from the real agent and handed on as
// the project's plugin does, through their translation.
#include "agents/opencode.h"

#include <gtest/gtest.h>

#include <string>

#include "util/files.h"
#include "util/show.h"
#include "util/text.h"

namespace quarvo {
namespace {

// The recorded sessions' ids, shortened in the table below.
std::string shorten(const std::string& s) {
  return testutil::replaceAll(s, {{"ses_d8111925fffe5R1GIoegVuA5M5", "S"}, {"ses_d81118918ffeP5qxrpuu0oJrkR", "C"}, {"ses_d811107c5ffebwRvWWFRM784tv", "P"}});
}

TEST(Opencode, RecordedSessions) {
  const std::string sc = R"(","s":"S","c":"/home/dev/app"})";
  const std::string pc = R"(","s":"P","c":"/home/dev/app"})";
  const std::string hello = " /home/dev/app/hello.txt";
  const struct {
    const char* file;
    std::string want;
  } cases[] = {
      {"0051-session.created.json", R"({"v":1,"e":"open)" + sc},
      {"0052-chat.message.json", R"({"v":1,"e":"start)" + sc},
      {"0114-tool.execute.before.json", R"({"v":1,"e":"pre)" + sc + " measure=before" + hello + "(whole)"},
      {"0118-tool.execute.after.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + hello + "(whole)"},
      // edit: its changed lines from its own diff.
      {"0131-tool.execute.before.json", R"({"v":1,"e":"pre)" + sc + " measure=before" + hello},
      {"0136-tool.execute.after.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + hello + R"("r":[[2,1]])"},
      // A relative path is the project directory's.
      {"0180-tool.execute.before.json", R"({"v":1,"e":"pre)" + sc + " measure=before /home/dev/app/rel.txt"},
      // The task tool, and the child session it makes: its creation and
      // prompt are not shown, its edits and idle are the subagent's.
      {"0198-tool.execute.before.json", "none"},
      {"0199-session.created.json", "none"},
      {"0202-chat.message.json", "none"},
      {"0215-tool.execute.before.json",
       R"({"v":1,"e":"pre","s":"S","a":"C","c":"/home/dev/app"} measure=before /home/dev/app/sub.txt(whole))"},
      {"0238-session.status.json", "none"},
      {"0239-session.idle.json", R"({"v":1,"e":"substop","s":"S","a":"C","c":"/home/dev/app"})"},
      {"0240-tool.execute.after.json", "none"},
      {"0263-session.idle.json", R"({"v":1,"e":"stop","s":"S","c":"/home/dev/app","b":0})"},
      // apply_patch: every file it names.
      {"patch-0131-tool.execute.before.json",
       R"({"v":1,"e":"pre)" + pc + " measure=before /home/dev/app/hello.txt /home/dev/app/notes.md"},
      {"patch-0137-tool.execute.after.json",
       R"({"v":1,"e":"edit)" + pc + " measure=after /home/dev/app/hello.txt /home/dev/app/notes.md"},
      {"patch-0187-session.idle.json", R"({"v":1,"e":"stop","s":"P","c":"/home/dev/app","b":0})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shorten(testutil::show(translateOpencode(testutil::sample(std::string("opencode/") + c.file)))),
              c.want)
        << c.file;
  }
}

// Kilo Code CLI runs the same plugin: its calls, recorded, through the same
// translation. Its write also carries a diff, which is not read (a file given
// whole is measured from the file), and its edit's diff has the same form.
TEST(Opencode, KiloRecordedSession) {
  const std::string sc = R"(","s":"K","c":"/home/dev/app"})";
  const struct {
    const char* file;
    std::string want;
  } cases[] = {
      {"01-event-session_created.json", R"({"v":1,"e":"open)" + sc},
      {"02-chat_message.json", R"({"v":1,"e":"start)" + sc},
      {"03-tool_execute_before-write.json", R"({"v":1,"e":"pre)" + sc + " measure=before /home/dev/app/a.txt(whole)"},
      {"04-tool_execute_after-write.json", R"({"v":1,"e":"edit)" + sc + " measure=after /home/dev/app/a.txt(whole)"},
      {"05-tool_execute_before-edit.json", R"({"v":1,"e":"pre)" + sc + " measure=before /home/dev/app/a.txt"},
      {"06-tool_execute_after-edit.json",
       R"({"v":1,"e":"edit)" + sc + R"( measure=after /home/dev/app/a.txt"r":[[2,1]])"},
      {"08-tool_execute_after-write.json", R"({"v":1,"e":"edit)" + sc + " measure=after /home/dev/app/a.txt(whole)"},
      {"09-tool_execute_before-edit.json", R"({"v":1,"e":"pre)" + sc + " measure=before /home/dev/app/a.txt"},
      {"13-tool_execute_after-edit.json",
       R"({"v":1,"e":"edit)" + sc + R"( measure=after /home/dev/app/b.txt"r":[[2,2]])"},
      {"14-event-session_idle.json", R"({"v":1,"e":"stop","s":"K","c":"/home/dev/app","b":0})"},
  };
  for (const auto& c : cases) {
    const std::string got = testutil::show(translateOpencode(testutil::sample(std::string("kilo/") + c.file)));
    EXPECT_EQ(testutil::replaceAll(got, {{"ses_d7fed8e8cffeq6Hlu7wlyXwYZJ", "K"}}), c.want) << c.file;
  }
}

TEST(Opencode, CallsThatShowNothingOrLittle) {
  const struct {
    std::string call, want;
  } cases[] = {
      {"", "none"},
      {R"({"hook":"event","input":{"type":"session.updated","properties":{"sessionID":"s"}}})", "none"},
      {R"({"hook":"event","input":{"type":"session.idle","properties":{}}})", "none"},
      {R"({"hook":"chat.message","input":{},"directory":"/w"})", "none"},
      {R"({"hook":"tool.execute.before","input":{"tool":"read","sessionID":"s"},"output":{"args":{"filePath":"/a"}}})",
       "none"},
      // A relative path without a project directory to take it from.
      {R"({"hook":"tool.execute.before","input":{"tool":"write","sessionID":"s"},"output":{"args":{"filePath":"a"}}})",
       "none"},
      // Deleting a session closes it; a child's deletion is not shown.
      {R"({"hook":"event","directory":"/w","input":{"type":"session.deleted","properties":{"info":{"id":"s"}}}})",
       R"({"v":1,"e":"close","s":"s","c":"/w"})"},
      {R"({"hook":"event","input":{"type":"session.deleted","properties":{"info":{"id":"c","parentID":"s"}}}})",
       "none"},
      // An edit whose diff cannot be read is measured from the file.
      {R"({"hook":"tool.execute.after","directory":"/w","input":{"tool":"edit","sessionID":"s","args":{"filePath":"x"}},"output":{"metadata":{"diff":"@@ bad\n"}}})",
       R"({"v":1,"e":"edit","s":"s","c":"/w"} measure=after /w/x)"},
  };
  for (const auto& c : cases) EXPECT_EQ(testutil::show(translateOpencode(c.call)), c.want) << c.call;
}

}  // namespace
}  // namespace quarvo
