// Gemini CLI's hook events to payloads and snapshot records: the recorded
// events of a real session, the event and tool variants, the unified diffs
// behind the changed lines, and the snapshot record from the previous content.
#include "agents/gemini.h"
#include "agents/unidiff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encode.h"
#include "util/files.h"
#include "util/show.h"
#include "util/text.h"

namespace quarvo {
namespace {

// Session id of the recorded sample session; every payload in RecordedSession is expected to carry
// it as "s".
const std::string kSession = "266fee93-be7b-42a5-a31f-01e1e49d2c0d";

using testutil::show;

using testutil::jsonQuoted;

// An event of session s1 in /w with `members` (JSON members, comma-led) added.
std::string event(std::string_view name, std::string_view members = "") {
  // The name goes in unquoted, so callers pass plain event names. `members` follows
  // hook_event_name with no separator, so it must begin with a comma: event("BeforeModel") gives
  // {"session_id":"s1","cwd":"/w","hook_event_name":"BeforeModel"}.
  return R"({"session_id":"s1","cwd":"/w","hook_event_name":")" + std::string(name) + "\"" +
         std::string(members) + "}";
}

// An AfterTool event of `tool` on `path` whose tool_response is `response`.
std::string afterTool(std::string_view tool, std::string_view response, std::string_view path = "/w/a.txt") {
  // The path is quoted with jsonQuoted, so relative and empty paths stay valid JSON. The response
  // is pasted in raw, so a row can pass null, text, or an object whose members have the wrong
  // types.
  return event("AfterTool", R"(,"tool_name":")" + std::string(tool) + R"(","tool_input":{"file_path":)" +
                                jsonQuoted(path) + R"(},"tool_response":)" + std::string(response));
}

// A returnDisplay object with the given diff and members.
std::string display(std::string_view diff, std::string_view members = "") {
  // `members` lands inside returnDisplay after fileDiff and must be comma-led, such as
  // ,"originalContent":"a\n".
  return R"({"llmContent":"ok","returnDisplay":{"fileDiff":)" + jsonQuoted(diff) + std::string(members) + "}}";
}

// One row of a table: `name` labels a failure, and `want` is show's text for the translation. That
// text is "none" when no notice comes out, otherwise the payload JSON, followed by base=absent or
// base=content "…" when a snapshot record is made.
struct Case {
  const char* name;
  std::string input;
  std::string want;
};

// EXPECT rather than ASSERT, so every row is checked even after one fails; the input is printed
// with the row's name.
void runTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(show(translateGemini(c.input)), c.want) << c.name << "\n" << c.input;
}

// Reads a sample file from the gemini folder of the test data; the numbers in the file names
// follow the order of the session.
std::string recorded(std::string_view name) { return testutil::sample("gemini/" + std::string(name)); }

// Each Gemini event maps to a payload kind: SessionStart to open, BeforeAgent to start, BeforeTool
// to pre, AfterTool to edit, AfterAgent to stop, SessionEnd to close. Edit payloads add "k"
// (create or update) and "r" as [start line, line count] pairs.
TEST(GeminiPayload, RecordedSession) {
  // Shared pieces of the expected payloads, joined per row; `sc` closes the "e" value and adds
  // session and working folder.
  const std::string head = R"({"v":1,"e":")";
  const std::string sc = R"(","s":")" + kSession + R"(","c":"/home/dev/app")";
  const std::string hello = R"(,"f":"/home/dev/app/hello.py")";
  const std::string notes = R"(,"f":"/home/dev/app/notes.md")";
  runTable({
      {"session start", recorded("01-SessionStart.json"), head + "open" + sc + "}"},
      {"prompt", recorded("02-BeforeAgent.json"), head + "start" + sc + "}"},
      {"before write_file", recorded("03-BeforeTool-write_file.json"), head + "pre" + sc + hello + "}"},
      {"write_file creating a file", recorded("04-AfterTool-write_file.json"),
       head + "edit" + sc + hello + R"(,"k":"create","r":[[1,4]]} base=absent)"},
      {"before replace", recorded("05-BeforeTool-replace.json"), head + "pre" + sc + hello + "}"},
      {"replace with non-ASCII text", recorded("06-AfterTool-replace.json"),
       head + "edit" + sc + hello + R"(,"r":[[2,1]]} base=content )" +
           jsonQuoted("def greet(n):\n    return 'hi ' + n\n\nprint(greet('x'))\n")},
      {"write_file replacing the file", recorded("08-AfterTool-write_file.json"),
       head + "edit" + sc + hello + R"(,"k":"update","r":[[1,1]]} base=content )" +
           jsonQuoted("def greet(n):\n    return 'hello, ' + n  # \u00fcn\u00efcode \u2713\n\nprint(greet('x'))\n")},
      {"a second file of 51 lines", recorded("10-AfterTool-write_file.json"),
       head + "edit" + sc + notes + R"(,"k":"create","r":[[1,51]]} base=absent)"},
      {"replace at the top of the second file", recorded("12-AfterTool-replace.json"),
       head + "edit" + sc + notes + R"(,"r":[[1,3]]} base=content )" + jsonQuoted("# notes\n" + [] {
         // Expected previous content of notes.md: "# notes\n" plus 50 lines of "line\n", the 51
         // lines the earlier write_file row created.
         std::string lines;
         for (int i = 0; i < 50; ++i) lines += "line\n";
         return lines;
       }())},
      {"end of the turn", recorded("13-AfterAgent.json"), head + "stop" + sc + R"(,"b":0})"},
      {"session end", recorded("14-SessionEnd.json"), head + "close" + sc + "}"},
  });
}

// Names are matched exactly, so a lower-case name or another agent's event name gives no payload.
// A session that is missing, empty or not a string also gives none, but a missing cwd still gives
// a payload with "c":"".
TEST(GeminiPayload, EventsAndTools) {
  // `editOnly` is what an AfterTool gives when its response is absent or spoiled by a member of
  // the wrong type: an edit with no "k", no "r" and no snapshot record.
  const std::string pre = R"({"v":1,"e":"pre","s":"s1","c":"/w","f":"/w/a.txt"})";
  const std::string editOnly = R"({"v":1,"e":"edit","s":"s1","c":"/w","f":"/w/a.txt"})";
  const std::string diff = "@@ -1 +1 @@\n-a\n+b\n";
  runTable({
      {"notification", event("Notification", R"(,"message":"hi")"), "none"},
      {"model-level event", event("BeforeModel"), "none"},
      {"an event name in another case", event("sessionstart"), "none"},
      {"Claude Code's name for a prompt", event("UserPromptSubmit"), "none"},
      {"no session", R"({"cwd":"/w","hook_event_name":"SessionStart"})", "none"},
      {"empty session", R"({"session_id":"","cwd":"/w","hook_event_name":"SessionStart"})", "none"},
      {"session as a number", R"({"session_id":7,"cwd":"/w","hook_event_name":"SessionStart"})", "none"},
      {"not JSON", "{\"session_id\":\"s1\",", "none"},
      {"no cwd", R"({"session_id":"s1","hook_event_name":"SessionEnd"})", R"({"v":1,"e":"close","s":"s1","c":""})"},
      {"stop carries b, even with members Claude Code would count",
       event("AfterAgent", R"(,"background_tasks":[{"status":"running"}],"stop_hook_active":true)"),
       R"({"v":1,"e":"stop","s":"s1","c":"/w","b":0})"},
      {"agent_id is not read", event("BeforeAgent", R"(,"agent_id":"a7","prompt":"p")"),
       R"({"v":1,"e":"start","s":"s1","c":"/w"})"},
      {"before replace", event("BeforeTool", R"(,"tool_name":"replace","tool_input":{"file_path":"/w/a.txt"})"), pre},
      {"before a file tool ignores any response",
       event("BeforeTool", R"(,"tool_name":"write_file","tool_input":{"file_path":"/w/a.txt"},)"
                           R"("tool_response":{"returnDisplay":{"isNewFile":true}})"),
       pre},
      {"before a shell command", event("BeforeTool", R"(,"tool_name":"run_shell_command","tool_input":{"command":"ls"})"), "none"},
      {"after read_file", afterTool("read_file", R"({"llmContent":"x","returnDisplay":""})"), "none"},
      {"Claude Code's tool name", afterTool("Write", display(diff)), "none"},
      {"a tool name in another case", afterTool("Write_File", display(diff)), "none"},
      {"relative path", afterTool("write_file", display(diff), "a.txt"), "none"},
      {"relative path before the tool", event("BeforeTool", R"(,"tool_name":"replace","tool_input":{"file_path":"src/a.txt"})"), "none"},
      {"empty path", afterTool("write_file", display(diff), ""), "none"},
      {"no tool input", event("BeforeTool", R"(,"tool_name":"replace")"), "none"},
      {"path as a number", event("BeforeTool", R"(,"tool_name":"replace","tool_input":{"file_path":3})"), "none"},
      {"the root as the path", event("BeforeTool", R"(,"tool_name":"replace","tool_input":{"file_path":"/"})"),
       R"({"v":1,"e":"pre","s":"s1","c":"/w","f":"/"})"},
      {"a failed tool changed nothing",
       afterTool("replace", R"({"llmContent":"no","returnDisplay":"Error: no match","error":{"type":"edit_no_occurrence_found","message":"no"}})"),
       "none"},
      {"an error of null is no error",
       afterTool("replace", R"({"returnDisplay":{"fileDiff":"@@ -1 +1 @@\n-a\n+b\n","originalContent":"a\n"},"error":null})"),
       R"({"v":1,"e":"edit","s":"s1","c":"/w","f":"/w/a.txt","r":[[1,1]]} base=content "a\n")"},
      {"no tool response", event("AfterTool", R"(,"tool_name":"replace","tool_input":{"file_path":"/w/a.txt"})"), editOnly},
      {"a response of null", afterTool("write_file", "null"), editOnly},
      {"a display that is text", afterTool("write_file", R"({"returnDisplay":"done"})"), editOnly},
      {"isNewFile of the wrong type spoils the response",
       afterTool("write_file", display(diff, R"(,"isNewFile":"yes","originalContent":"a\n")")), editOnly},
      {"fileDiff of the wrong type spoils the response",
       afterTool("replace", R"({"returnDisplay":{"fileDiff":7,"originalContent":"a\n"}})"), editOnly},
      {"write_file without isNewFile has no kind", afterTool("write_file", display(diff, R"(,"originalContent":"a\n")")),
       R"({"v":1,"e":"edit","s":"s1","c":"/w","f":"/w/a.txt","r":[[1,1]]} base=content "a\n")"},
      {"replace never has a kind", afterTool("replace", display(diff, R"(,"isNewFile":false,"originalContent":"a\n")")),
       R"({"v":1,"e":"edit","s":"s1","c":"/w","f":"/w/a.txt","r":[[1,1]]} base=content "a\n")"},
      {"replace creating a file", afterTool("replace", display("@@ -0,0 +1 @@\n+b\n", R"(,"isNewFile":true,"originalContent":"")")),
       R"({"v":1,"e":"edit","s":"s1","c":"/w","f":"/w/a.txt","r":[[1,1]]} base=absent)"},
      {"no fileDiff, no ranges", afterTool("write_file", R"({"returnDisplay":{"isNewFile":false,"originalContent":"a"}})"),
       R"({"v":1,"e":"edit","s":"s1","c":"/w","f":"/w/a.txt","k":"update"} base=content "a")"},
      {"members matched regardless of case, the last one winning",
       afterTool("write_file", R"({"ReturnDisplay":{"isnewfile":true,"ISNEWFILE":false,"originalContent":"x"}})"),
       R"({"v":1,"e":"edit","s":"s1","c":"/w","f":"/w/a.txt","k":"update"} base=content "x")"},
  });
}

// A string originalContent becomes base=content with its decoded text; an empty string gives bare
// base=content. isNewFile true gives base=absent whatever the text says. A missing or non-string
// originalContent gives no snapshot record, while the payload itself is unchanged.
TEST(GeminiPayload, SnapshotRecordFromOriginalContent) {
  const std::string diff = "@@ -1 +1 @@\n-a\n+b\n";
  // All rows share this payload from the one-line diff; they differ only in the snapshot suffix.
  const std::string edit = R"({"v":1,"e":"edit","s":"s1","c":"/w","f":"/w/a.txt","r":[[1,1]]})";
  runTable({
      {"previous text", afterTool("replace", display(diff, R"(,"originalContent":"a\nb\n")")), edit + R"( base=content "a\nb\n")"},
      {"escapes are decoded", afterTool("replace", display(diff, R"(,"originalContent":"tab\there \u00e9 \ud83d\ude00 \"q\"")")),
       edit + " base=content \"tab\\there \u00e9 \U0001F600 \\\"q\\\"\""},
      {"an empty file", afterTool("replace", display(diff, R"(,"originalContent":"","isNewFile":false)")), edit + " base=content"},
      {"a new file", afterTool("replace", display(diff, R"(,"originalContent":"","isNewFile":true)")), edit + " base=absent"},
      {"a new file, whatever the previous text says",
       afterTool("replace", display(diff, R"(,"originalContent":"old","isNewFile":true)")), edit + " base=absent"},
      {"a new file without previous text", afterTool("replace", display(diff, R"(,"isNewFile":true)")), edit + " base=absent"},
      {"isNewFile null counts as absent", afterTool("replace", display(diff, R"(,"isNewFile":null,"originalContent":"a")")),
       edit + R"( base=content "a")"},
      {"no previous text", afterTool("replace", display(diff, R"(,"isNewFile":false)")), edit},
      {"previous text null", afterTool("replace", display(diff, R"(,"originalContent":null)")), edit},
      {"previous text a number", afterTool("replace", display(diff, R"(,"originalContent":42)")), edit},
      {"previous text an object", afterTool("replace", display(diff, R"(,"originalContent":{"a":1})")), edit},
      {"the text null is content", afterTool("replace", display(diff, R"(,"originalContent":"null")")), edit + R"( base=content "null")"},
  });
}

// The size limit on the previous content is checked against the bytes after JSON decoding, not the
// length of the escaped text.
TEST(GeminiPayload, SnapshotLimitCountsDecodedBytes) {
  struct Limit {
    const char* name;
    std::string body;  // JSON string body of originalContent
    size_t decoded;
  };
  // The rows build bodies of max ± a few bytes, so each case sits exactly at or just past the
  // limit.
  const size_t max = kMaxBaseContent;
  const std::vector<Limit> cases = {
      {"plain text at the limit", std::string(max, 'a'), max},
      {"plain text one over", std::string(max + 1, 'a'), max + 1},
      {"escaped line feeds at the limit", std::string(max / 2 * 2 - 2, 'a') + "\\n\\n", max},
      {"escaped line feeds one over", std::string(max - 1, 'a') + "\\n\\n", max + 1},
      {"an escaped two-byte letter at the limit", std::string(max - 2, 'a') + "\\u00e9", max},
      {"an escaped two-byte letter one over", std::string(max - 1, 'a') + "\\u00e9", max + 1},
  };
  for (const Limit& c : cases) {
    // An empty diff gives no ranges, so only the snapshot record is under test.
    const std::string input = afterTool("replace", display("", R"(,"originalContent":")" + c.body + "\""));
    const notices ns = translateGemini(input);
    // Over the limit a job is still made; it only loses its content, so one notice with a job is
    // required in every row.
    ASSERT_TRUE(ns.size() == 1 && ns[0].job) << c.name;
    const baseJob& job = *ns[0].job;
    // At or under the limit the record holds the full decoded text; past it, the head is kHeadNone
    // and the content is empty rather than cut short.
    if (c.decoded <= max) {
      EXPECT_EQ(job.head, kHeadContent) << c.name;
      EXPECT_EQ(job.content.size(), c.decoded) << c.name;
    } else {
      EXPECT_EQ(job.head, kHeadNone) << c.name;
      EXPECT_EQ(job.content, "") << c.name;
    }
  }
}

// The ranges that a replace with this diff reports, or "no r".
std::string rangesOf(std::string_view diff) {
  // Tells "no payload" (the translation gave nothing) apart from "no r" (a payload without
  // ranges), and writes ranges as [start,count] pairs.
  const notices ns = translateGemini(afterTool("replace", display(diff)));
  if (ns.empty()) return "no payload";
  if (ns[0].p.R.empty()) return "no r";
  std::string out;
  for (const rangePair& r : ns[0].p.R) out += "[" + std::to_string(r[0]) + "," + std::to_string(r[1]) + "]";
  return out;
}

TEST(GeminiDiff, ChangedRanges) {
  // A header like those the tool prints: the ---/+++ lines before the first @@ are header, not
  // changes.
  const std::string header = "Index: a.txt\n===================================================================\n"
                             "--- a.txt\tCurrent\n+++ a.txt\tProposed\n";
  struct DiffCase {
    const char* name;
    std::string diff;
    const char* want;
  } cases[] = {
      {"a new file of four lines", header + "@@ -0,0 +1,4 @@\n+a\n+b\n+\n+d\n", "[1,4]"},
      {"a new file of one line without a final line feed",
       header + "@@ -0,0 +1 @@\n+only\n\\ No newline at end of file\n", "[1,1]"},
      {"a new empty file has no hunk", header, "no r"},
      {"one line changed", header + "@@ -1,4 +1,4 @@\n a\n-b\n+B\n c\n d\n", "[2,1]"},
      {"the header's ---/+++ lines are not changes", "--- a\n+++ b\n@@ -1 +1 @@\n x\n", "no r"},
      {"lines inside a hunk that look like headers are changes",
       header + "@@ -1,3 +1,3 @@\n--- old rule\n+++ new rule\n ctx\n", "[1,1]"},
      {"two hunks", header + "@@ -1,3 +1,4 @@\n a\n+n\n b\n c\n@@ -20,3 +21,2 @@\n x\n-y\n z\n", "[2,1][22,0]"},
      {"a removal at the end", header + "@@ -3,2 +3 @@\n c\n-d\n", "[4,0]"},
      {"a note inside a run", header + "@@ -1,2 +1,2 @@\n-a\n\\ No newline at end of file\n+b\n+c\n\\ No newline at end of file\n",
       "[1,2]"},
      {"counts left out mean one line", header + "@@ -5 +7 @@\n-a\n+b\n", "[7,1]"},
      {"text after the closing @@", header + "@@ -10,2 +10,3 @@ def main():\n x\n+y\n z\n", "[11,1]"},
      {"CRLF content keeps its carriage returns inside the lines",
       header + "@@ -1,2 +1,3 @@\n a\r\n-b\r\n+B\r\n+C\r\n", "[2,2]"},
      {"a diff with CRLF line ends", "--- a\r\n+++ b\r\n@@ -1,2 +1,2 @@\r\n x\r\n-y\r\n+Y\r\n", "[2,1]"},
      {"non-ASCII lines", header + "@@ -1,2 +1,2 @@\n Gr\u00fc\u00dfe\n-zwei\n+zwei \u2713\n", "[2,1]"},
      {"an empty line inside a hunk is context", header + "@@ -1,3 +1,3 @@\n-a\n+b\n\n+c\n", "[1,1][3,1]"},
      {"a line starting with @ inside a hunk is context", header + "@@ -1,2 +1,2 @@\n+a\n@decorator\n+b\n", "[1,1][3,1]"},
      {"the last line without a line feed", header + "@@ -1 +1 @@\n-a\n+b", "[1,1]"},
      {"a header as the last line", header + "@@ -1 +1 @@", "no r"},
      {"new start 0 counts from line 1", "@@ -1,2 +0,0 @@\n-a\n-b\n", "[1,0]"},
      {"malformed: no +", header + "@@ -1,2 1,2 @@\n+a\n", "no r"},
      {"malformed: letters", header + "@@ -1,2 +x,2 @@\n+a\n", "no r"},
      {"malformed: no closing @@", header + "@@ -1,2 +1,2\n+a\n", "no r"},
      {"malformed: bare @@", header + "@@\n+a\n", "no r"},
      {"malformed: empty count", header + "@@ -1, +1 @@\n+a\n", "no r"},
      {"malformed: start beyond 64 bits", header + "@@ -1 +99999999999999999999 @@\n+a\n", "no r"},
      {"malformed header after a good hunk spoils the whole diff",
       header + "@@ -1 +1 @@\n+a\n@@ -9 +y @@\n+b\n", "no r"},
      {"the largest start", header + "@@ -1 +9223372036854775807 @@\n+a\n+b\n", "[9223372036854775807,2]"},
  };
  // Every row is checked even after a failure; the diff is printed with the name.
  for (const DiffCase& c : cases) EXPECT_EQ(rangesOf(c.diff), c.want) << c.name << "\n" << c.diff;
}

// diffHunks keeps these two cases apart: a diff with only ---/+++ lines gives an empty list, while
// one unreadable @@ line makes the whole result empty-handed (nullopt).
TEST(GeminiDiff, MalformedHeaderGivesNoHunksButAMissingHunkGivesAnEmptyList) {
  std::string text = jsonQuoted("--- a\n+++ b\n");
  // jsonQuoted then trimming the two quotes leaves the escaped JSON body that diffHunks reads
  // through json::Str.
  std::optional<std::vector<hunk>> none = diffHunks(json::Str(std::string_view(text).substr(1, text.size() - 2), false));
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  text = jsonQuoted("@@ -1 +z @@\n+a\n");
  EXPECT_FALSE(diffHunks(json::Str(std::string_view(text).substr(1, text.size() - 2), false)).has_value());
}

TEST(GeminiDiff, LongDiffsAcrossDecodedPieces) {
  // Escapes make the text decode in pieces of a few kilobytes; hunk headers
  // and lines fall across their edges at every offset.
  std::string diff = "--- a\tOriginal\n+++ a\tWritten\n";
  // Hunk i starts at 1+7*i on both sides, with ctx, -old, +new and ctx. The only added line is the
  // second, so its range is [start+1,1]. The x and y runs of varying length shift every boundary
  // by a byte or so from hunk to hunk.
  std::string want;
  for (int i = 0; i < 3000; ++i) {
    const int start = 1 + 7 * i;
    diff += "@@ -" + std::to_string(start) + ",3 +" + std::to_string(start) + ",3 @@ \u00e9\t" + std::string(i % 13, 'x') +
            "\n ctx\t\u00fc\n-old\n+new \"" + std::string(i % 7, 'y') + "\"\n ctx\n";
    // Only the first 64 hunks' ranges are collected into `want`.
    if (i < 64) want += "[" + std::to_string(start + 1) + ",1]";
  }
  // 64 ranges reach the payload; the translation itself keeps all of them.
  notices ns = translateGemini(afterTool("replace", display(diff)));
  ASSERT_EQ(ns.size(), 1u);
  std::vector<rangePair>& ranges = ns[0].p.R;
  // All 3000 ranges are kept by translateGemini itself.
  ASSERT_EQ(ranges.size(), 3000u);
  // Last hunk: i=2999 gives start 1+20993 = 20994, so its added line is 20995.
  EXPECT_EQ(ranges[2999], (rangePair{1 + 7 * 2999 + 1, 1}));
  // Cut to 64 so the list can be compared with `want`.
  ranges.resize(64);
  std::string got;
  for (const rangePair& r : ranges) got += "[" + std::to_string(r[0]) + "," + std::to_string(r[1]) + "]";
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace quarvo
