// Qwen Code's hook events to payloads and snapshot records: the recorded
// events of a real session (a turn of several model requests, with the
// prompt-less UserPromptSubmit before each), and the variants of its file
// tools' responses.
#include "agents/qwen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encode.h"
#include "util/files.h"
#include "util/show.h"
#include "util/text.h"

namespace quarvo {
namespace {

using testutil::show;

// Renders s as a JSON string literal with the same encoder the payloads use, so an expected
// base=content text is spelled exactly as the output spells it, quotes and escapes included.
std::string jsonText(std::string_view s) {
  std::string out;
  appendQuoted(out, s);
  return out;
}

// Reads the named recorded event from the qwen folder of the samples.
std::string recorded(std::string_view name) { return testutil::sample("qwen/" + std::string(name)); }

// Every occurrence of the recorded session id becomes "S", which keeps the expected payloads
// short.
std::string shorten(const std::string& s) {
  return testutil::replaceAll(s, {{"e7d5b34b-bbcf-4e76-b559-c134630e4704", "S"}});
}

// Each recorded event is translated on its own, and its shown form is compared with the expected
// text: the payload, then for a measured edit a space and the snapshot record. That record is
// base=absent when the file did not exist before, or base=content followed by the old text.
TEST(Qwen, RecordedSession) {
  // sc closes the event name's string and adds the session and cwd, so "pre" + sc reads
  // {"v":1,"e":"pre","s":"S","c":"/home/dev/app" with the object still open for a file member and
  // the closing brace.
  const std::string sc = R"(","s":"S","c":"/home/dev/app")";
  const std::string a = R"(,"f":"/home/dev/app/a.txt")";
  const std::string b = R"(,"f":"/home/dev/app/b.txt")";
  // pre and edit stay unclosed so that a or b, and for edits the kind "k" and the ranges "r" as
  // [first line, line count] pairs, can be appended.
  const std::string pre = R"({"v":1,"e":"pre)" + sc;
  const std::string edit = R"({"v":1,"e":"edit)" + sc;
  const struct {
    const char* file;
    std::string want;
  } cases[] = {
      {"01-SessionStart.json", R"({"v":1,"e":"open)" + sc + "}"},
      {"02-UserPromptSubmit.json", R"({"v":1,"e":"start)" + sc + "}"},
      {"03-PreToolUse-write_file.json", pre + a + "}"},
      {"04-PostToolUse-write_file.json", edit + a + R"(,"k":"create","r":[[1,3]]} base=absent)"},
      // Before each further model request of the turn: not a prompt.
      {"05-UserPromptSubmit.json", "none"},
      {"06-PreToolUse-edit.json", pre + a + "}"},
      {"07-PostToolUse-edit.json", edit + a + R"(,"r":[[2,1]]} base=content )" + jsonText("eins\nzwei\ndrei\n")},
      {"08-UserPromptSubmit.json", "none"},
      // The whole file replaced: lines 1 and 4-6 changed.
      {"10-PostToolUse-write_file.json",
       edit + a + R"(,"k":"update","r":[[1,1],[4,3]]} base=content )" +
           jsonText("eins\nzweite Zeile \u2014 gr\u00fcn\ndrei\n")},
      {"12-PreToolUse-edit.json", pre + a + "}"},
      // The failed edit changed nothing.
      {"13-PostToolUseFailure-edit.json", "none"},
      {"16-PostToolUse-write_file.json", edit + b + R"(,"k":"create","r":[[1,3]]} base=absent)"},
      {"19-PostToolUse-edit.json", edit + b + R"(,"r":[[2,2]]} base=content )" + jsonText("alpha\nbeta\ngamma\n")},
      {"20-UserPromptSubmit.json", "none"},
      {"21-Stop.json", R"({"v":1,"e":"stop)" + sc + R"(,"b":0})"},
      {"22-Notification.json", "none"},
      {"23-SessionEnd.json", R"({"v":1,"e":"close)" + sc + "}"},
  };
  // The id is replaced after show, so the want strings can hold "S" wherever the session id
  // appears.
  for (const auto& c : cases) EXPECT_EQ(shorten(show(translateQwen(recorded(c.file)))), c.want) << c.file;
}

// An event of session s1 in /w with `members` (JSON members, comma-led) added.
std::string event(std::string_view name, std::string_view members = "") {
  // The JSON is built by plain concatenation: name is not escaped, and members must begin with a
  // comma or the object breaks.
  return R"({"session_id":"s1","cwd":"/w","hook_event_name":")" + std::string(name) + "\"" +
         std::string(members) + "}";
}

// A PostToolUse of `tool` on /w/a.txt whose returnDisplay holds `display`.
std::string post(std::string_view tool, std::string_view display, std::string_view input = "") {
  // input lands inside tool_input after file_path and display inside returnDisplay; llmContent is
  // always "ok", so only the returnDisplay members vary between cases.
  return event("PostToolUse", R"(,"tool_name":")" + std::string(tool) +
                                  R"(","tool_input":{"file_path":"/w/a.txt")" + std::string(input) +
                                  R"(},"tool_response":{"llmContent":"ok","returnDisplay":{)" +
                                  std::string(display) + "}}");
}

TEST(Qwen, EventsAndResponses) {
  const std::string diff = jsonText("--- a.txt\n+++ a.txt\n@@ -1,2 +1,2 @@\n-x\n+y\n z\n");
  const std::string head = R"({"v":1,"e":")";
  const std::string s = R"(","s":"s1","c":"/w")";
  const struct {
    const char* name;
    std::string input, want;
  } cases[] = {
      // A prompt is one with its text, or with submitted_prompt (also empty).
      {"a prompt", event("UserPromptSubmit", R"(,"prompt":"go","submitted_prompt":"go")"),
       head + "start" + s + "}"},
      {"a prompt given only as prompt", event("UserPromptSubmit", R"(,"prompt":"go")"),
       head + "start" + s + "}"},
      {"an empty prompt that was submitted", event("UserPromptSubmit", R"(,"prompt":"","submitted_prompt":"")"),
       head + "start" + s + "}"},
      {"a further model request", event("UserPromptSubmit", R"(,"prompt":"")"), "none"},
      {"a further model request without prompt", event("UserPromptSubmit"), "none"},
      {"submitted_prompt null is none", event("UserPromptSubmit", R"(,"prompt":"","submitted_prompt":null)"), "none"},
      {"running background tasks",
       event("Stop", R"(,"background_tasks":[{"status":"running"},{"status":"done"},{"status":"running"}])"),
       head + "stop" + s + R"(,"b":2})"},
      {"subagent stop", event("SubagentStop", R"(,"agent_id":"ag")"), head + R"(substop","s":"s1","a":"ag","c":"/w"})"},
      {"another tool", post("read_file", R"("fileDiff":)" + diff), "none"},
      {"a relative path", event("PreToolUse", R"(,"tool_name":"edit","tool_input":{"file_path":"a.txt"})"), "none"},
      {"an edit", post("edit", R"("fileDiff":)" + diff + R"(,"originalContent":"x\nz\n")"),
       head + "edit" + s + R"(,"f":"/w/a.txt","r":[[1,1]]} base=content "x\nz\n")"},
      {"an edit creating the file", post("edit", R"("fileDiff":)" + jsonText("@@ -0,0 +1,1 @@\n+n\n") + R"(,"originalContent":"")"),
       head + "edit" + s + R"(,"f":"/w/a.txt","r":[[1,1]]} base=absent)"},
      {"write_file of empty content creating the file",
       post("write_file", R"("fileDiff":"","originalContent":"")", R"(,"content":"")"),
       head + "edit" + s + R"(,"f":"/w/a.txt","k":"create","r":[[1,0]]} base=absent)"},
      {"original content null", post("write_file", R"("originalContent":null)"),
       head + "edit" + s + R"(,"f":"/w/a.txt","k":"create"} base=absent)"},
      {"no original content: no record, no kind", post("write_file", R"("fileDiff":)" + diff),
       head + "edit" + s + R"(,"f":"/w/a.txt","r":[[1,1]]})"},
      {"a response that is text",
       event("PostToolUse", R"(,"tool_name":"edit","tool_input":{"file_path":"/w/a.txt"},"tool_response":"done")"),
       head + "edit" + s + R"(,"f":"/w/a.txt"})"},
  };
  // A call that yields nothing shows as "none"; the case's name labels a failure.
  for (const auto& c : cases) EXPECT_EQ(show(translateQwen(c.input)), c.want) << c.name;
}

}  // namespace
}  // namespace quarvo
