// oh-my-pi's extension calls, as pi's extension hands on the events of a
// session recorded from the real agent (`quarvo-hook omp`), through their
// translation; and the calls of its default edit tool, the hashline patch,
// which names its files in the patch and may name several.
#include <gtest/gtest.h>

#include <string>

#include "agents/rows.h"
#include "util/files.h"
#include "util/show.h"
#include "util/text.h"

namespace quarvo {
namespace {

const agent& omp() {
  const agent* a = findAgent("omp");
  EXPECT_NE(a, nullptr);
  return *a;
}

std::string shown(const std::string& call) {
  return testutil::replaceAll(testutil::show(omp().translate(call)), {{"01a28607-b7cd-72e8-a21b-27f60a8811a6", "S"}});
}

TEST(Omp, RecordedSession) {
  const std::string sc = R"(","s":"S","c":"/home/dev/app"})";
  const std::string a = " /home/dev/app/a.txt", b = " /home/dev/app/b.txt";
  const struct {
    const char* file;
    std::string want;
  } cases[] = {
      // oh-my-pi's session_start and session_shutdown carry no reason.
      {"01-session_start.json", R"({"v":1,"e":"open)" + sc},
      {"03-before_agent_start.json", R"({"v":1,"e":"start)" + sc},
      {"06-tool_call.json", R"({"v":1,"e":"pre)" + sc + " measure=before" + a + "(whole)"},
      {"08-tool_result.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + a + "(whole)"},
      // edit (PI_EDIT_VARIANT=replace): measured, whatever its details hold.
      {"12-tool_call.json", R"({"v":1,"e":"pre)" + sc + " measure=before" + a},
      {"14-tool_result.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + a},
      {"20-tool_result.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + a + "(whole)"},
      {"24-tool_call.json", R"({"v":1,"e":"pre)" + sc + " measure=before" + a},
      {"26-tool_result.json", R"({"v":1,"e":")" + sc + " measure=drop" + a},
      {"30-tool_call.json", R"({"v":1,"e":"pre)" + sc + " measure=before" + b + "(whole)"},
      // session_stop, which comes before agent_end, is not sent: one stop a turn.
      {"38-agent_end.json", R"({"v":1,"e":"stop","s":"S","c":"/home/dev/app","b":0})"},
      {"40-before_agent_start.json", R"({"v":1,"e":"start)" + sc},
      {"45-tool_result.json", R"({"v":1,"e":"edit)" + sc + " measure=after" + b},
      {"52-session_shutdown.json", R"({"v":1,"e":"close)" + sc},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(testutil::sample(std::string("omp/") + c.file)), c.want) << c.file;
}

TEST(Omp, HashlineEditsNameTheirFiles) {
  const std::string s = R"("sessionId":"s","cwd":"/w")";
  const std::string h = R"({"v":1,"e":"pre","s":"s","c":"/w"} measure=before )";
  const struct {
    std::string call, want;
  } cases[] = {
      // A patch of one file comes as "path", one of several as "paths": a
      // notice for each file, the call's path passed over.
      {R"({"event":"tool_call","toolName":"edit","path":"/w/a",)" + s + "}", h + "/w/a"},
      {R"({"event":"tool_call","toolName":"edit","paths":["/w/a","/w/sub/b"],)" + s + "}",
       h + "/w/a /w/sub/b"},
      {R"({"event":"tool_call","toolName":"edit","path":"/w/x","paths":["/w/a","/w/b"],)" + s + "}",
       h + "/w/a /w/b"},
      {R"({"event":"tool_result","toolName":"edit","paths":["/w/a","/w/b"],"isError":false,)" + s + "}",
       R"({"v":1,"e":"edit","s":"s","c":"/w"} measure=after /w/a /w/b)"},
      // A failed patch drops every file's pending copy.
      {R"({"event":"tool_result","toolName":"edit","paths":["/w/a","/w/b"],"isError":true,)" + s + "}",
       R"({"v":1,"e":"","s":"s","c":"/w"} measure=drop /w/a /w/b)"},
      // Only the absolute paths of the list name files.
      {R"({"event":"tool_call","toolName":"edit","paths":["","a.txt","/w/a"],)" + s + "}", h + "/w/a"},
      {R"({"event":"tool_call","toolName":"edit","paths":[],)" + s + "}", "none"},
      {R"({"event":"tool_call","toolName":"edit","paths":null,"path":"/w/a",)" + s + "}", h + "/w/a"},
      // A list of the wrong shape: the call is not read.
      {R"({"event":"tool_call","toolName":"edit","paths":"/w/a",)" + s + "}", "none"},
      {R"({"event":"tool_call","toolName":"edit","paths":["/w/a",7],)" + s + "}", "none"},
      {R"({"event":"tool_call","toolName":"edit","paths":["/w/a",)" + s + "}", "none"},
      // Other tools' lists name nothing.
      {R"({"event":"tool_call","toolName":"read","paths":["/w/a"],)" + s + "}", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(testutil::show(omp().translate(c.call)), c.want) << c.call;
}

}  // namespace
}  // namespace quarvo
