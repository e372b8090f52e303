// pi's extension calls, as the project's extension hands on the events of a
// session recorded from the real agent, through their translation.
#include "agents/pi.h"

#include <gtest/gtest.h>

#include <string>

#include "util/files.h"
#include "util/show.h"
#include "util/text.h"

namespace quarvo {
namespace {

std::string shown(const std::string& call) {
  return testutil::replaceAll(testutil::show(translatePi(call)), {{"01a28014-3b25-7420-84e6-562d0d36cdc2", "S"}});
}

TEST(Pi, RecordedSession) {
  const std::string sc = R"(","s":"S","c":"/home/dev/app"})";
  const std::string a = " /home/dev/app/a.txt";
  const struct {
    const char* file;
    std::string want;
  } cases[] = {
      {"001-session_start.json", R"({"v":1,"e":"open)" + sc},
      {"003-before_agent_start.json", R"({"v":1,"e":"start)" + sc},
      // write: the kind of change from whether the file was there before.
      {"007-tool_call.json", R"({"v":1,"e":"pre)" + sc + " measure=before" + a + "(whole)"},
      {"008-tool_result.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + a + "(whole)"},
      // edit: the changed lines from the file, not from pi's own diff.
      {"013-tool_call.json", R"({"v":1,"e":"pre)" + sc + " measure=before" + a},
      {"014-tool_result.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + a},
      // The failing edit: its pending copy dropped, nothing shown.
      {"025-tool_call.json", R"({"v":1,"e":"pre)" + sc + " measure=before" + a},
      {"026-tool_result.json", R"({"v":1,"e":")" + sc + " measure=drop" + a},
      {"031-tool_call.json", R"({"v":1,"e":"pre)" + sc + " measure=before /home/dev/app/b.txt(whole)"},
      {"043-agent_end.json", R"({"v":1,"e":"stop","s":"S","c":"/home/dev/app","b":0})"},
      {"044-session_shutdown.json", R"({"v":1,"e":"close)" + sc},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(testutil::sample(std::string("pi/") + c.file)), c.want) << c.file;
}

TEST(Pi, CallsThatShowNothingOrLittle) {
  const std::string s = R"("sessionId":"s","cwd":"/w")";
  const struct {
    std::string call, want;
  } cases[] = {
      {"", "none"},
      {"[]", "none"},
      {R"({"event":"session_start","reason":"startup","cwd":"/w"})", "none"},  // no session
      {R"({"event":"session_start","reason":"startup","sessionId":"","cwd":"/w"})", "none"},
      // A reload shuts the session down and starts it again: neither shown.
      {R"({"event":"session_shutdown","reason":"reload",)" + s + "}", "none"},
      {R"({"event":"session_start","reason":"reload",)" + s + "}", "none"},
      // A new session or one resumed: the old one closed, the other opened.
      {R"({"event":"session_shutdown","reason":"new",)" + s + "}", R"({"v":1,"e":"close","s":"s","c":"/w"})"},
      {R"({"event":"session_start","reason":"resume",)" + s + "}", R"({"v":1,"e":"open","s":"s","c":"/w"})"},
      // Events the extension does not send, and other tools.
      {R"({"event":"turn_end",)" + s + "}", "none"},
      {R"({"event":"input",)" + s + "}", "none"},
      {R"({"event":"tool_call","toolName":"read","path":"/w/a",)" + s + "}", "none"},
      {R"({"event":"tool_result","toolName":"bash","path":"/w/a","isError":false,)" + s + "}", "none"},
      // Only an absolute path names a file.
      {R"({"event":"tool_call","toolName":"edit","path":"a.txt",)" + s + "}", "none"},
      {R"({"event":"tool_call","toolName":"edit",)" + s + "}", "none"},
      // A result that does not say it failed is measured.
      {R"({"event":"tool_result","toolName":"edit","path":"/w/a",)" + s + "}",
       R"({"v":1,"e":"edit","s":"s","c":"/w"} measure=after /w/a)"},
      {R"({"event":"tool_result","toolName":"write","path":"/w/a","isError":null,)" + s + "}",
       R"({"v":1,"e":"edit","s":"s","c":"/w"} measure=after /w/a(whole))"},
      // A member of the wrong type: the call is not read.
      {R"({"event":"tool_result","toolName":"edit","path":"/w/a","isError":"yes",)" + s + "}", "none"},
      {R"({"event":"agent_end","sessionId":7,"cwd":"/w"})", "none"},
      // Members it does not know are passed over.
      {R"({"event":"agent_end","extra":{"x":[1,2]},)" + s + "}", R"({"v":1,"e":"stop","s":"s","c":"/w","b":0})"},
  };
  for (const auto& c : cases) EXPECT_EQ(testutil::show(translatePi(c.call)), c.want) << c.call;
}

}  // namespace
}  // namespace quarvo
