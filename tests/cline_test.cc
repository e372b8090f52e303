// Cline CLI's hook events, as recorded from the real agent in its interactive
// UI, through its translation: editor measured from the file, a failure read
// from the tool's output, the lifecycle by hookName.
#include "agents/cline.h"

#include <gtest/gtest.h>

#include <string>

#include "util/files.h"
#include "util/show.h"
#include "util/text.h"

namespace quarvo {
namespace {

std::string shorten(const std::string& s) {
  return testutil::replaceAll(s, {{"conv_1797540806099_thk0h2h", "S"}, {"conv_1797540925775_q2lra1o", "T"}});
}

std::string translated(const std::string& file) {
  return shorten(testutil::show(translateCline(testutil::sample("cline/" + file))));
}

TEST(Cline, RecordedSession) {
  const std::string sc = R"(","s":"S","c":"/home/dev/app"})";
  const std::string a = " /home/dev/app/a.txt";
  const std::string b = " /home/dev/app/b.txt";
  const struct {
    const char* file;
    std::string want;
  } cases[] = {
      {"01-TaskStart.json", R"({"v":1,"e":"start)" + sc},
      // Created: no old_text, so the file is given whole.
      {"02-PreToolUse.json", R"({"v":1,"e":"pre)" + sc + " measure=before" + a + "(whole)"},
      {"03-PostToolUse.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + a + "(whole)"},
      // A replace with non-ASCII text: old_text.
      {"04-PreToolUse.json", R"({"v":1,"e":"pre)" + sc + " measure=before" + a},
      {"05-PostToolUse.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + a},
      {"07-PostToolUse.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + a},
      // An insert: insert_line.
      {"08-PreToolUse.json", R"({"v":1,"e":"pre)" + sc + " measure=before" + a},
      {"09-PostToolUse.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + a},
      // The failed replace: only tool_result.output.success says so.
      {"10-PreToolUse.json", R"({"v":1,"e":"pre)" + sc + " measure=before" + a},
      {"11-PostToolUse.json", R"({"v":1,"e":")" + sc + " measure=drop" + a},
      {"13-PostToolUse.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + b + "(whole)"},
      // The shell tool changes files no event names.
      {"14-PreToolUse.json", "none"},
      {"15-PostToolUse.json", "none"},
      {"16-TaskComplete.json", R"({"v":1,"e":"stop","s":"S","c":"/home/dev/app","b":0})"},
      // The second prompt: the same task, a run of its own.
      {"17-TaskStart.json", R"({"v":1,"e":"start)" + sc},
      {"19-PostToolUse.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + b},
      {"20-TaskComplete.json", R"({"v":1,"e":"stop","s":"S","c":"/home/dev/app","b":0})"},
      // An aborted shell command, then the run's end.
      {"abort/05-PostToolUse.json", "none"},
      {"abort/06-SessionShutdown.json", R"({"v":1,"e":"stop","s":"T","c":"/home/dev/app","b":0})"},
  };
  for (const auto& c : cases) EXPECT_EQ(translated(c.file), c.want) << c.file;
}

// What the recorded session does not show: the members' other forms.
TEST(Cline, MembersAndTheirForms) {
  const auto ev = [](std::string_view hook, std::string_view tool) {
    return R"({"taskId":"t1","workspaceInfo":{"rootPath":"/w"},"hookName":")" + std::string(hook) + "\"," +
           std::string(tool) + "}";
  };
  const struct {
    const char* what;
    std::string event;
    std::string want;
  } cases[] = {
      {"another tool", ev("tool_call", R"("tool_call":{"name":"read_files","input":{"path":"/w/a"}})"), "none"},
      {"a relative path", ev("tool_call", R"("tool_call":{"name":"editor","input":{"path":"a"}})"), "none"},
      {"no path", ev("tool_call", R"("tool_call":{"name":"editor","input":{}})"), "none"},
      {"an old_text of null gives the file whole",
       ev("tool_call", R"("tool_call":{"name":"editor","input":{"path":"/w/a","old_text":null}})"),
       R"({"v":1,"e":"pre","s":"t1","c":"/w"} measure=before /w/a(whole))"},
      {"an empty old_text replaces",
       ev("tool_call", R"("tool_call":{"name":"editor","input":{"path":"/w/a","old_text":""}})"),
       R"({"v":1,"e":"pre","s":"t1","c":"/w"} measure=before /w/a)"},
      {"insert_line 0 inserts",
       ev("tool_call", R"("tool_call":{"name":"editor","input":{"insert_line":0,"path":"/w/a"}})"),
       R"({"v":1,"e":"pre","s":"t1","c":"/w"} measure=before /w/a)"},
      {"no output is no failure",
       ev("tool_result", R"("tool_result":{"name":"editor","input":{"path":"/w/a","old_text":"x"}})"),
       R"({"v":1,"e":"edit","s":"t1","c":"/w"} measure=after /w/a)"},
      {"a success that is no boolean is no failure",
       ev("tool_result", R"("tool_result":{"name":"editor","input":{"path":"/w/a"},"output":{"success":"false"}})"),
       R"({"v":1,"e":"edit","s":"t1","c":"/w"} measure=after /w/a(whole))"},
      // postToolUse.success said true for a failed edit: only tool_result's output counts.
      {"postToolUse.success is not read",
       ev("tool_result",
          R"("tool_result":{"name":"editor","input":{"path":"/w/a"},"output":{"success":false}},"postToolUse":{"success":true})"),
       R"({"v":1,"e":"","s":"t1","c":"/w"} measure=drop /w/a(whole))"},
      // A later tool member starts afresh.
      {"the last tool member wins",
       ev("tool_call",
          R"("tool_call":{"name":"editor","input":{"path":"/w/a","old_text":"x"}},"tool_call":{"name":"editor","input":{"path":"/w/b"}})"),
       R"({"v":1,"e":"pre","s":"t1","c":"/w"} measure=before /w/b(whole))"},
      {"a tool member of the wrong type",
       ev("tool_call", R"("tool_call":"editor")"), "none"},
      // The file's name is not its event's name in the payload.
      {"an event file name", ev("TaskStart", R"("x":1)"), "none"},
      {"prompt_submit, which the UI never sends, is not a prompt", ev("prompt_submit", R"("x":1)"), "none"},
      {"no workspace", R"({"taskId":"t1","hookName":"agent_start"})", R"({"v":1,"e":"start","s":"t1","c":""})"},
      {"no task", R"({"hookName":"agent_start","workspaceInfo":{"rootPath":"/w"}})", "none"},
      {"not JSON", R"({"taskId":"t1","hookName":"agent_start")", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(testutil::show(translateCline(c.event)), c.want) << c.what;
}

// Every registered file name is an event of the translation's tables.
TEST(Cline, HookFilesMatchTheTables) {
  EXPECT_EQ(std::size(clineHookFiles), std::size(clineEventCodes) + std::size(clineToolEvents));
}

}  // namespace
}  // namespace quarvo
