// Event translation: hook events to payloads and snapshot records.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "agents/claude.h"
#include "encode.h"
#include "util/files.h"
#include "util/show.h"

namespace quarvo {
namespace {

using testutil::show;

// One row of a translation table: a name for failure messages, the hook's raw input, and the text
// show() should give for the result. "none" marks input that gives no payload. An edit's text may
// end in " base=absent" or in " base=content" and the quoted previous content.
struct Case {
  const char* name;
  // Raw bytes, not always JSON or valid UTF-8; some cases pass truncated documents or a stray 0xff
  // byte on purpose.
  std::string input;
  const char* want;
};

// Translates each input and compares its shown form. EXPECT_EQ lets every row run after a failure,
// and the message carries both the row's name and the raw input, so a failing row can be found
// from the log alone.
void runTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(show(translateClaude(c.input)), c.want) << c.name << "\n" << c.input;
}

// Whole hook documents loaded with testutil::sample. The expected session and cwd come from those
// files; "b":2 for the stop sample and the edit ranges depend on the files' contents too.
TEST(BuildPayload, Samples) {
  runTable({
      {"prompt", testutil::sample("user-prompt-submit.json"),
       R"({"v":1,"e":"start","s":"5f0c2a9e-7d41-4c1b-9a53-2e8f6d0b7c11","c":"/home/dev/app"})"},
      {"session start", testutil::sample("session-start.json"),
       R"({"v":1,"e":"open","s":"5f0c2a9e-7d41-4c1b-9a53-2e8f6d0b7c11","c":"/home/dev/app"})"},
      {"session end", testutil::sample("session-end.json"),
       R"({"v":1,"e":"close","s":"5f0c2a9e-7d41-4c1b-9a53-2e8f6d0b7c11","c":"/home/dev/app"})"},
      {"stop with two of three tasks running", testutil::sample("stop.json"),
       R"({"v":1,"e":"stop","s":"5f0c2a9e-7d41-4c1b-9a53-2e8f6d0b7c11","c":"/home/dev/app","b":2})"},
      {"subagent stop", testutil::sample("subagent-stop.json"),
       R"({"v":1,"e":"substop","s":"5f0c2a9e-7d41-4c1b-9a53-2e8f6d0b7c11","a":"agent-7c2e","c":"/home/dev/app"})"},
      {"pre edit", testutil::sample("pre-tool-use-edit.json"),
       R"({"v":1,"e":"pre","s":"5f0c2a9e-7d41-4c1b-9a53-2e8f6d0b7c11","c":"/home/dev/app","f":"/home/dev/app/main.py"})"},
      {"edit", testutil::sample("post-tool-use-edit.json"),
       R"({"v":1,"e":"edit","s":"5f0c2a9e-7d41-4c1b-9a53-2e8f6d0b7c11","c":"/home/dev/app",)"
       R"("f":"/home/dev/app/main.py","r":[[4,2],[12,1]]} base=content )"
       R"("import os\n\n\ndef main():\n    print(\"hello\")\n    return 0\n\n\nif __name__ == \"__main__\":\n    main()\n")"},
      {"edit of a file reported as new", testutil::sample("post-tool-use-edit-null-original.json"),
       R"({"v":1,"e":"edit","s":"5f0c2a9e-7d41-4c1b-9a53-2e8f6d0b7c11","c":"/home/dev/app",)"
       R"("f":"/home/dev/app/registry.yaml","r":[[575,1]]} base=absent)"},
      {"write creating a file", testutil::sample("post-tool-use-write-create.json"),
       R"({"v":1,"e":"edit","s":"5f0c2a9e-7d41-4c1b-9a53-2e8f6d0b7c11","c":"/home/dev/app",)"
       R"("f":"/home/dev/app/pyproject.toml","k":"create","r":[[1,3]]} base=absent)"},
      {"write replacing a file", testutil::sample("post-tool-use-write-update.json"),
       R"({"v":1,"e":"edit","s":"5f0c2a9e-7d41-4c1b-9a53-2e8f6d0b7c11","c":"/home/dev/app",)"
       R"("f":"/home/dev/app/main.py","k":"update","r":[[1,1]]} base=content )"
       R"("import os\n\n\ndef main():\n    print(\"hello\")\n    return 0\n\n\nif __name__ == \"__main__\":\n    main()\n")"},
      {"notebook edit", testutil::sample("post-tool-use-notebook-edit.json"),
       R"({"v":1,"e":"edit","s":"5f0c2a9e-7d41-4c1b-9a53-2e8f6d0b7c11","c":"/home/dev/app",)"
       R"("f":"/home/dev/app/analysis.ipynb"})"},
  });
}

// A payload needs one JSON object with nothing after it, a non-empty text session_id, and an event
// name spelled exactly as one of the handled events. A wrongly typed top-level member such as cwd,
// agent_id or tool_name rejects the whole event. Unknown events, including PostToolUseFailure,
// also give none.
TEST(BuildPayload, InputThatGivesNoPayload) {
  runTable({
      {"empty", "", "none"},
      {"white space", " \n\t ", "none"},
      {"not JSON", "hello", "none"},
      {"trailing text", R"({"session_id":"S","hook_event_name":"Stop"} x)", "none"},
      {"two objects", R"({"session_id":"S","hook_event_name":"Stop"}{})", "none"},
      {"truncated", R"({"session_id":"S","hook_event_name":"Stop")", "none"},
      {"null", "null", "none"},
      {"array", R"([{"session_id":"S","hook_event_name":"Stop"}])", "none"},
      {"string", R"("Stop")", "none"},
      {"no session", R"({"hook_event_name":"Stop"})", "none"},
      {"empty session", R"({"session_id":"","hook_event_name":"Stop"})", "none"},
      {"null session", R"({"session_id":null,"hook_event_name":"Stop"})", "none"},
      {"session key without underscore", R"({"sessionid":"S","hook_event_name":"Stop"})", "none"},
      {"session key with a hyphen", R"({"session-id":"S","hook_event_name":"Stop"})", "none"},
      {"session as number", R"({"session_id":42,"hook_event_name":"Stop"})", "none"},
      {"cwd as object", R"({"session_id":"S","cwd":{},"hook_event_name":"Stop"})", "none"},
      {"agent as array", R"({"session_id":"S","agent_id":["a"],"hook_event_name":"Stop"})", "none"},
      {"event as bool", R"({"session_id":"S","hook_event_name":true})", "none"},
      {"tool name as number", R"({"session_id":"S","hook_event_name":"Stop","tool_name":1})", "none"},
      {"event in lower case", R"({"session_id":"S","hook_event_name":"stop"})", "none"},
      {"event with a space", R"({"session_id":"S","hook_event_name":"Stop "})", "none"},
      {"unknown event", R"({"session_id":"S","hook_event_name":"Notification"})", "none"},
      {"other tool-use event", R"({"session_id":"S","hook_event_name":"PostToolUseFailure","tool_name":"Edit",)"
                               R"("tool_input":{"file_path":"/a"}})",
       "none"},
      {"no event", R"({"session_id":"S"})", "none"},
  });
}

// Event names map as UserPromptSubmit to "start", SessionStart to "open", SessionEnd to "close",
// Stop to "stop" and SubagentStop to "substop". "a" is left out when agent_id is absent or null,
// and "c" is written as "" in that case. Stop always carries "b", even as 0.
TEST(BuildPayload, LifecycleEvents) {
  // Keys match after case folding (SESSION_ID, long s, Kelvin sign, an escaped underscore), but
  // event values do not: "stop" and "Stop " were rejected above. Among keys that fold to the same
  // name the last one wins. A null after a text leaves the earlier text in place.
  runTable({
      {"all fields", R"({"session_id":"S","agent_id":"A","cwd":"/w","hook_event_name":"UserPromptSubmit"})",
       R"({"v":1,"e":"start","s":"S","a":"A","c":"/w"})"},
      {"no agent or cwd", R"({"session_id":"S","hook_event_name":"SessionStart"})",
       R"({"v":1,"e":"open","s":"S","c":""})"},
      {"null agent and cwd", R"({"session_id":"S","agent_id":null,"cwd":null,"hook_event_name":"SessionEnd"})",
       R"({"v":1,"e":"close","s":"S","c":""})"},
      {"texts are decoded", R"({"session_id":"S\u0031","cwd":"/h\u00e9\/x","hook_event_name":"Sto\u0070"})",
       R"({"v":1,"e":"stop","s":"S1","c":"/hé/x","b":0})"},
      {"invalid UTF-8 becomes U+FFFD", "{\"session_id\":\"S\",\"cwd\":\"/a\xff\",\"hook_event_name\":\"SessionEnd\"}",
       R"({"v":1,"e":"close","s":"S","c":"/a�"})"},
      {"tool members ignored", R"({"session_id":"S","hook_event_name":"SessionEnd","tool_name":"Write",)"
                              R"("tool_input":{"file_path":"/a","content":"x"},"tool_response":{"type":"create"}})",
       R"({"v":1,"e":"close","s":"S","c":""})"},
      {"unnamed members ignored at any depth",
       R"({"extra":{"session_id":"X","cwd":5,"deep":[{"session_id":[]}]},"session_id":"S","hook_event_name":"SessionStart",)"
       R"("n":[1,2.5e3,true,null]})",
       R"({"v":1,"e":"open","s":"S","c":""})"},
      {"session given twice: last wins", R"({"session_id":"A","session_id":"B","hook_event_name":"SessionStart"})",
       R"({"v":1,"e":"open","s":"B","c":""})"},
      {"null after a value leaves it", R"({"session_id":"A","session_id":null,"hook_event_name":"SessionStart"})",
       R"({"v":1,"e":"open","s":"A","c":""})"},
      {"event given twice: last wins", R"({"session_id":"S","hook_event_name":"Stop","hook_event_name":"SessionEnd"})",
       R"({"v":1,"e":"close","s":"S","c":""})"},
      {"upper-case key", R"({"SESSION_ID":"S","Hook_Event_Name":"SessionStart"})",
       R"({"v":1,"e":"open","s":"S","c":""})"},
      {"folded duplicate after the exact key wins", R"({"session_id":"A","SESSION_ID":"B","hook_event_name":"SessionStart"})",
       R"({"v":1,"e":"open","s":"B","c":""})"},
      {"long s (U+017F) folds to s", "{\"\xc5\xbf" "ession_id\":\"S\",\"hook_event_name\":\"SessionStart\"}",
       R"({"v":1,"e":"open","s":"S","c":""})"},
      {"Kelvin sign (U+212A) folds to k", "{\"session_id\":\"S\",\"hoo\xe2\x84\xaa_event_name\":\"SessionStart\"}",
       R"({"v":1,"e":"open","s":"S","c":""})"},
      {"escaped key", R"({"session\u005fid":"S","hook_event_name":"SessionStart"})",
       R"({"v":1,"e":"open","s":"S","c":""})"},
  });
}

// A Stop event whose background_tasks value is `tasks` spliced in raw, so rows can give null,
// arrays, objects or texts there.
std::string stopWith(const char* tasks) {
  return std::string(R"({"session_id":"S","hook_event_name":"Stop","background_tasks":)") + tasks + "}";
}

// A task counts only when its status is exactly "running" after unescaping; its key folds like any
// other. Null elements, null or missing statuses add nothing. A number element, a number status,
// or a list that is not an array makes the count 0 for the whole list, yet the event still goes
// out. For example, running, done, running gives b=2. Only Stop carries "b".
TEST(BuildPayload, StopCountsRunningTasks) {
  runTable({
      {"no list", R"({"session_id":"S","hook_event_name":"Stop"})", R"({"v":1,"e":"stop","s":"S","c":"","b":0})"},
      {"null list", stopWith("null"), R"({"v":1,"e":"stop","s":"S","c":"","b":0})"},
      {"empty list", stopWith("[]"), R"({"v":1,"e":"stop","s":"S","c":"","b":0})"},
      {"two of three", stopWith(R"([{"status":"running"},{"status":"done"},{"id":1,"status":"running"}])"),
       R"({"v":1,"e":"stop","s":"S","c":"","b":2})"},
      {"case and spaces not counted",
       stopWith(R"([{"status":"Running"},{"status":" running"},{"status":"running "},{"status":"RUNNING"},{"status":"running"}])"),
       R"({"v":1,"e":"stop","s":"S","c":"","b":1})"},
      {"escaped status counts", stopWith(R"([{"status":"r\u0075nning"}])"), R"({"v":1,"e":"stop","s":"S","c":"","b":1})"},
      {"folded status key", stopWith(R"([{"STATUS":"running"}])"), R"({"v":1,"e":"stop","s":"S","c":"","b":1})"},
      {"status twice: last wins", stopWith(R"([{"status":"running","status":"done"},{"status":"done","status":"running"}])"),
       R"({"v":1,"e":"stop","s":"S","c":"","b":1})"},
      {"null element and null status not counted",
       stopWith(R"([null,{"status":null},{},{"status":"running"}])"), R"({"v":1,"e":"stop","s":"S","c":"","b":1})"},
      {"number element spoils the list", stopWith(R"([{"status":"running"},{"status":"running"},3])"),
       R"({"v":1,"e":"stop","s":"S","c":"","b":0})"},
      {"number status spoils the list", stopWith(R"([{"status":"running"},{"status":1}])"),
       R"({"v":1,"e":"stop","s":"S","c":"","b":0})"},
      {"list as object", stopWith(R"({"status":"running"})"), R"({"v":1,"e":"stop","s":"S","c":"","b":0})"},
      {"list as text", stopWith(R"("running")"), R"({"v":1,"e":"stop","s":"S","c":"","b":0})"},
      {"subagent stop has no count",
       R"({"session_id":"S","agent_id":"A","hook_event_name":"SubagentStop","background_tasks":[{"status":"running"}]})",
       R"({"v":1,"e":"substop","s":"S","a":"A","c":""})"},
      {"other events have no count",
       R"({"session_id":"S","hook_event_name":"SessionEnd","background_tasks":[{"status":"running"}]})",
       R"({"v":1,"e":"close","s":"S","c":""})"},
  });
}

// A tool-use event of session "S" in "/w"; `input` and `response` are the JSON
// texts of tool_input and tool_response, left out when empty.
std::string toolEvent(const char* event, const char* tool, std::string_view input, std::string_view response) {
  // Plain concatenation: `event` and `tool` go in unescaped, so callers pass only plain names.
  std::string doc = R"({"session_id":"S","cwd":"/w","hook_event_name":")" + std::string(event) +
                    R"(","tool_name":")" + tool + "\"";
  // An empty `input` leaves tool_input out entirely; the text "null" is not empty and is written
  // as a JSON null.
  if (!input.empty()) doc += ",\"tool_input\":" + std::string(input);
  if (!response.empty()) doc += ",\"tool_response\":" + std::string(response);
  return doc + "}";
}

std::string post(const char* tool, std::string_view input, std::string_view response) {
  return toolEvent("PostToolUse", tool, input, response);
}
// The response defaults to none here because pre payloads ignore tool_response, broken or not.
std::string pre(const char* tool, std::string_view input, std::string_view response = "") {
  return toolEvent("PreToolUse", tool, input, response);
}

// The tools accepted are Write, Edit, MultiEdit and NotebookEdit, matched by exact case. The path
// is file_path when that is a non-empty text, otherwise notebook_path. The chosen path must start
// with "/", or the event gives none. A relative file_path is not passed over for an absolute
// notebook_path.
TEST(BuildPayload, EditToolsAndPaths) {
  const char* kPatch = R"({"type":"update","structuredPatch":[{"newStart":3,"lines":[" a","-b","+c"]}]})";
  runTable({
      {"pre for Write ignores the response",
       pre("Write", R"({"file_path":"/w/a.txt","content":"x"})", R"({"type":"create","originalFile":null})"),
       R"({"v":1,"e":"pre","s":"S","c":"/w","f":"/w/a.txt"})"},
      {"pre ignores a broken response", pre("Edit", R"({"file_path":"/a"})", R"({"type":5})"),
       R"({"v":1,"e":"pre","s":"S","c":"/w","f":"/a"})"},
      {"tool outside the editing tools", post("Bash", R"({"file_path":"/a"})", kPatch), "none"},
      {"editing tool in lower case", post("edit", R"({"file_path":"/a"})", kPatch), "none"},
      {"editing tool with a space", pre("Write ", R"({"file_path":"/a"})"), "none"},
      {"no tool name", R"({"session_id":"S","hook_event_name":"PreToolUse","tool_input":{"file_path":"/a"}})", "none"},
      {"MultiEdit", post("MultiEdit", R"({"file_path":"/a"})", kPatch),
       R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/a","r":[[4,1]]})"},
      {"relative path", pre("Edit", R"({"file_path":"a/b"})"), "none"},
      {"relative path beats an absolute notebook path",
       pre("NotebookEdit", R"({"file_path":"n.ipynb","notebook_path":"/n.ipynb"})"), "none"},
      {"empty file path uses the notebook path",
       pre("NotebookEdit", R"({"file_path":"","notebook_path":"/n.ipynb"})"),
       R"({"v":1,"e":"pre","s":"S","c":"/w","f":"/n.ipynb"})"},
      {"absent file path uses the notebook path", pre("NotebookEdit", R"({"notebook_path":"/n.ipynb"})"),
       R"({"v":1,"e":"pre","s":"S","c":"/w","f":"/n.ipynb"})"},
      {"file path as number uses the notebook path",
       pre("Edit", R"({"file_path":12,"notebook_path":"/n.ipynb"})"),
       R"({"v":1,"e":"pre","s":"S","c":"/w","f":"/n.ipynb"})"},
      {"bad member after the path keeps the path", pre("Edit", R"({"file_path":"/a","content":{}})"),
       R"({"v":1,"e":"pre","s":"S","c":"/w","f":"/a"})"},
      {"relative notebook path", pre("NotebookEdit", R"({"notebook_path":"n.ipynb"})"), "none"},
      {"no path", pre("Edit", R"({"old_string":"x"})"), "none"},
      {"tool input absent", pre("Edit", ""), "none"},
      {"tool input null", pre("Edit", "null"), "none"},
      {"tool input text", pre("Edit", R"("/a")"), "none"},
      {"tool input array", pre("Edit", R"(["/a"])"), "none"},
      {"root path", pre("Write", R"({"file_path":"/"})"), R"({"v":1,"e":"pre","s":"S","c":"/w","f":"/"})"},
      {"escaped slash counts as absolute", pre("Write", R"({"file_path":"\/a\u00e9"})"),
       R"({"v":1,"e":"pre","s":"S","c":"/w","f":"/aé"})"},
      {"folded path key, last one wins", pre("Write", R"({"file_path":"/a","FILE_PATH":"/b"})"),
       R"({"v":1,"e":"pre","s":"S","c":"/w","f":"/b"})"},
  });
}

// A tool_response that is not an object, or has a wrongly typed known member, drops the kind,
// ranges and base record, but the edit payload with its path still goes out. Among these rows only
// a text originalFile gives base=content and only null gives base=absent. NotebookEdit never gets
// a base.
TEST(BuildPayload, EditResponses) {
  // Only a path, so every difference between rows comes from the response.
  const char* kIn = R"({"file_path":"/a"})";
  runTable({
      {"response absent", post("Edit", kIn, ""), R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/a"})"},
      {"response as text", post("Edit", kIn, R"("done")"), R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/a"})"},
      {"type as number drops kind, ranges and record",
       post("Write", kIn, R"({"type":1,"structuredPatch":[{"newStart":1,"lines":["+x"]}],"originalFile":"old"})"),
       R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/a"})"},
      {"bad hunk line drops kind, ranges and record",
       post("Write", kIn, R"({"type":"update","structuredPatch":[{"newStart":1,"lines":[1]}],"originalFile":"old"})"),
       R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/a"})"},
      {"content as number drops kind, ranges and record",
       post("Write", kIn, R"({"type":"create","content":7})"), R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/a"})"},
      {"response null", post("Write", kIn, "null"), R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/a"})"},
      {"originalFile of any type decodes", post("Edit", kIn, R"({"type":"update","originalFile":[1,{"a":2}]})"),
       R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/a"})"},
      {"previous content kept", post("Edit", kIn, R"({"originalFile":"one\ntwo"})"),
       R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/a"} base=content "one\ntwo")"},
      {"null previous content means absent", post("MultiEdit", kIn, R"({"type":"update","originalFile":null})"),
       R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/a"} base=absent)"},
      {"empty structured patch", post("Edit", kIn, R"({"structuredPatch":[]})"),
       R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/a"})"},
      {"null structured patch", post("Edit", kIn, R"({"structuredPatch":null})"),
       R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/a"})"},
      {"Edit with type create has no kind",
       post("Edit", kIn, R"({"type":"create","structuredPatch":[{"newStart":2,"lines":["+x"]}]})"),
       R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/a","r":[[2,1]]})"},
      {"NotebookEdit never has a record",
       post("NotebookEdit", R"({"notebook_path":"/n.ipynb"})", R"({"type":"update","originalFile":"cells"})"),
       R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/n.ipynb"})"},
  });
}

TEST(BuildPayload, WriteChangeKindAndRanges) {
  const char* kPatch = R"("structuredPatch":[{"newStart":5,"lines":[" a","+b"]}])";
  // Lets rows pass std::string values built from `in`; post converts them to string_view.
  auto write = [](const std::string& input, const std::string& response) {
    return post("Write", input, response);
  };
  // No closing brace, so each row appends a content member or just "}".
  const std::string in = R"({"file_path":"/a")";
  runTable({
      {"two lines", write(in + R"(,"content":"x\ny"})", R"({"type":"create"})"),
       R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/a","k":"create","r":[[1,2]]} base=absent)"},
      {"two lines with final line feed", write(in + R"(,"content":"x\ny\n"})", R"({"type":"create"})"),
       R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/a","k":"create","r":[[1,2]]} base=absent)"},
      {"empty content", write(in + R"(,"content":""})", R"({"type":"create","content":"a\nb\nc"})"),
       R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/a","k":"create","r":[[1,0]]} base=absent)"},
      {"input content preferred", write(in + R"(,"content":"x"})", R"({"type":"create","content":"a\nb\nc"})"),
       R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/a","k":"create","r":[[1,1]]} base=absent)"},
      {"response content when the input has none", write(in + "}", R"({"type":"create","content":"a\nb\nc"})"),
       R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/a","k":"create","r":[[1,3]]} base=absent)"},
      {"response content when the input's is null",
       write(in + R"(,"content":null})", R"({"type":"create","content":"a\r\nb\r\n"})"),
       R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/a","k":"create","r":[[1,2]]} base=absent)"},
      {"input content as number counts as empty",
       write(in + R"(,"content":5})", R"({"type":"create","content":"a\nb\nc"})"),
       R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/a","k":"create","r":[[1,0]]} base=absent)"},
      {"no content: the patch is not consulted", write(in + "}", R"({"type":"create",)" + std::string(kPatch) + "}"),
       R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/a","k":"create"} base=absent)"},
      {"create with previous content", write(in + R"(,"content":"x"})", R"({"type":"create","originalFile":"abc"})"),
       R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/a","k":"create","r":[[1,1]]} base=content "abc")"},
      {"update takes the patch", write(in + R"(,"content":"x"})", R"({"type":"update",)" + std::string(kPatch) + "}"),
       R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/a","k":"update","r":[[6,1]]})"},
      {"update without patch", write(in + R"(,"content":"x"})", R"({"type":"update","content":"x"})"),
       R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/a","k":"update"})"},
      {"other type: no kind, patch ranges",
       write(in + R"(,"content":"x"})", R"({"type":"overwrite",)" + std::string(kPatch) + "}"),
       R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/a","r":[[6,1]]})"},
      {"type in another case: no kind, patch ranges",
       write(in + R"(,"content":"x"})", R"({"type":"Create",)" + std::string(kPatch) + "}"),
       R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/a","r":[[6,1]]})"},
      {"folded type key", write(in + R"(,"content":"x"})", R"({"TYPE":"create"})"),
       R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/a","k":"create","r":[[1,1]]} base=absent)"},
  });
}

// The decoders keep what they stored before a wrong type, and raw members hold
// their value's exact text.
// The tool input and response are decoded as the event is read; a repeated
// member starts its record afresh, so the last occurrence decides alone.
TEST(BuildPayload, RepeatedToolMembers) {
  // Ends with a comma, so each row appends the tool members and the closing brace.
  const std::string head = R"({"session_id":"S","cwd":"/w","hook_event_name":"PostToolUse","tool_name":"Write",)";
  // Expected when the last response is dropped: path only, no kind, ranges or base.
  const char* bare = R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/b"})";
  // Unlike session_id, where a later null left the text in place, a later null or failed
  // tool_response clears what an earlier good one gave. A failed response followed by a good one
  // keeps the good one's kind.
  runTable({
      {"last tool input wins whole",
       head + R"("tool_input":{"file_path":"/a","content":"x"},"tool_input":{"notebook_path":"/b"},)" +
           R"("tool_response":{"type":"create"}})",
       R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/b","k":"create"} base=absent)"},
      {"a failed response followed by a good one",
       head + R"("tool_input":{"file_path":"/b"},"tool_response":{"type":1},"tool_response":{"type":"update"}})",
       R"({"v":1,"e":"edit","s":"S","c":"/w","f":"/b","k":"update"})"},
      {"a good response followed by a failed one",
       head + R"("tool_input":{"file_path":"/b"},"tool_response":{"type":"update"},"tool_response":{"type":1}})",
       bare},
      {"a response followed by null",
       head + R"("tool_input":{"file_path":"/b"},"tool_response":{"type":"update"},"tool_response":null})", bare},
      {"type errors inside the tool members do not fail the event",
       head + R"("tool_input":{"file_path":"/b","content":5},"tool_response":[1],"agent_id":"A"})",
       R"({"v":1,"e":"edit","s":"S","a":"A","c":"/w","f":"/b"})"},
  });
}

// Calls the decoders directly, without translation, to see which fields they fill when decoding
// partly fails.
TEST(DecodeHookInput, ToolMembersDecodedApartAndPartialDecode) {
  hookInput in;
  // True even with no session_id, so the empty-session rejection seen above happens in
  // translation, not here.
  EXPECT_TRUE(decodeHookInput(
      R"({"tool_input": {"a" : [1, 2]} ,"tool_response":"x\n","background_tasks":null})", in));
  EXPECT_TRUE(in.InputOK);  // an object without known members
  EXPECT_TRUE(in.Input.FilePath.empty());
  EXPECT_FALSE(in.ResponseOK);  // a text where an object belongs
  // A null task list counts 0 and does not fail the decode.
  EXPECT_EQ(in.RunningTasks, 0);
  EXPECT_TRUE(in.SessionID.empty());

  hookInput partial;
  // False because cwd is a number, yet session_id before it and agent_id after it are still filled
  // in.
  EXPECT_FALSE(decodeHookInput(R"({"session_id":"S","cwd":5,"agent_id":"A"})", partial));
  EXPECT_EQ(partial.SessionID.str(), "S");
  EXPECT_EQ(partial.AgentID.str(), "A");
  // The wrongly typed member stores nothing, so Cwd stays empty.
  EXPECT_TRUE(partial.Cwd.empty());

  toolInput ti;
  // file_path as a number and content as an array make the result false.
  EXPECT_FALSE(decodeToolInput(R"({"file_path":1,"content":[],"notebook_path":"/n"})", ti));
  EXPECT_TRUE(ti.FilePath.empty());
  // notebook_path comes after both bad members and is still decoded.
  EXPECT_EQ(ti.NotebookPath.str(), "/n");
  // A wrongly typed content leaves an engaged but empty optional. This is why a number content
  // gave the range [1,0] instead of falling back to the response's content.
  ASSERT_TRUE(ti.Content.has_value());
  EXPECT_TRUE(ti.Content->empty());
}

// The running-task count is decoded with the event; a list that does not
// decode counts 0 and does not fail the event.
TEST(DecodeHookInput, RunningTasks) {
  // Each pair is a member appended after session_id and the running count it should give.
  const std::pair<const char*, int64_t> cases[] = {
      {"", 0},
      {R"(,"background_tasks":null)", 0},
      {R"(,"background_tasks":"running")", 0},
      {R"(,"background_tasks":[{"status":"running"},1])", 0},
      {R"(,"background_tasks":[{"status":"running"},{"status":5}])", 0},
      {R"(,"background_tasks":[{"status":"running"},{"status":"running"}])", 2},
      {R"(,"background_tasks":[{"status":"running"},null,{"status":"done"}])", 1},
      {R"(,"background_tasks":[{"status":"running"}],"background_tasks":[])", 0},
  };
  for (const auto& [member, want] : cases) {
    hookInput in;
    const std::string doc = std::string(R"({"session_id":"S")") + member + "}";
    // Every row decodes: a bad task list only zeroes the count.
    EXPECT_TRUE(decodeHookInput(doc, in)) << doc;
    // In the last row the later empty list replaces the earlier list, so the count is 0, not 1.
    EXPECT_EQ(in.RunningTasks, want) << doc;
  }
}

// originalFile is kept as its kind and, for a text, the text itself.
TEST(DecodeToolResponse, OriginalFileKinds) {
  // The text "null" is kText, not kNull, and "" is still kText. With a repeated originalFile the
  // last one decides: text then array gives kOther with the text cleared, and array then text
  // gives kText "x".
  const std::tuple<const char*, original, const char*> cases[] = {
      {R"({})", original::kMissing, ""},
      {R"({"originalFile":null})", original::kNull, ""},
      {R"({"originalFile":"a\nb"})", original::kText, "a\nb"},
      {R"({"originalFile":"null"})", original::kText, "null"},
      {R"({"originalFile":""})", original::kText, ""},
      {R"({"originalFile":42})", original::kOther, ""},
      {R"({"originalFile":{"a":"b"}})", original::kOther, ""},
      {R"({"originalFile":"x","originalFile":[]})", original::kOther, ""},
      {R"({"originalFile":[],"originalFile":"x"})", original::kText, "x"},
  };
  for (const auto& [doc, kind, text] : cases) {
    toolResponse resp;
    EXPECT_TRUE(decodeToolResponse(doc, resp)) << doc;
    EXPECT_EQ(resp.OriginalKind, kind) << doc;
    // OriginalFile holds text only for kText; every other kind leaves it empty.
    EXPECT_EQ(resp.OriginalFile.str(), text) << doc;
  }
}

// Every event resolves to one output code and one snapshot action.
TEST(BuildPayload, ActionsOfEvents) {
  // Each row closes the event name and appends the same Write tool members. The lifecycle events
  // ignore these members.
  const std::string head = R"({"session_id":"S","cwd":"/w","hook_event_name":")";
  const std::string tool =
      R"(","tool_name":"Write","tool_input":{"file_path":"/a","content":"x"},"tool_response":{"type":"create"}})";
  // UserPromptSubmit and SessionEnd map to kRemove, SessionStart to kSweep, PostToolUse to kKeep,
  // and Stop, SubagentStop and PreToolUse to kNone.
  const std::pair<std::string, storeStep> cases[] = {
      {head + "UserPromptSubmit\"}", storeStep::kRemove},
      {head + "SessionStart\"}", storeStep::kSweep},
      {head + "SessionEnd\"}", storeStep::kRemove},
      {head + "Stop\"}", storeStep::kNone},
      {head + "SubagentStop\"}", storeStep::kNone},
      {head + "PreToolUse" + tool, storeStep::kNone},
      {head + "PostToolUse" + tool, storeStep::kKeep},
  };
  for (const auto& [doc, step] : cases) {
    const notices ns = translateClaude(doc);
    // Exactly one notice per event.
    ASSERT_EQ(ns.size(), 1u) << doc;
    EXPECT_EQ(ns[0].step, step) << doc;
    // A job is attached exactly when the step is kKeep, and never for the other steps.
    EXPECT_EQ(ns[0].job.has_value(), step == storeStep::kKeep) << doc;
  }
}

}  // namespace
}  // namespace quarvo
