// Changed line ranges of a structured patch, and line counts of new files.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "agents/claude.h"

namespace quarvo {
namespace {

using Ranges = std::vector<rangePair>;

// A hunk written as its new start and one letter per line:
// '+' added, '-' removed, 'c' context, 'n' note, 'e' empty line, 'o' a line led
// by some other byte.
struct HunkSpec {
  // newStart is a signed 64-bit line number, so the table can reach zero, negative starts and the
  // type's maximum.
  int64_t newStart;
  std::string_view kinds;
};

// Only the lead byte of each line body is kept, and 0 for an empty body; the bodies exist only to
// pick that byte readably. An unknown kind records a failure and then pushes 0, like an empty
// line.
hunk makeHunk(const HunkSpec& spec) {
  hunk h;
  h.NewStart = spec.newStart;
  for (char kind : spec.kinds) {
    std::string_view body;
    switch (kind) {
      case '+': body = "+added"; break;
      case '-': body = "-removed"; break;
      case 'c': body = " context"; break;
      case 'n': body = "\\ No newline at end of file"; break;
      case 'e': body = ""; break;
      case 'o': body = "@other"; break;
      default: ADD_FAILURE() << "unknown line kind " << kind;
    }
    h.Lines.push_back(body.empty() ? 0 : static_cast<unsigned char>(body[0]));
  }
  return h;
}

// Each expected pair is {first new line, added lines}. Trace "three runs in one hunk" from start
// 5: context at 5, two added at 6 and 7 give {6,2}, context at 8, a removal at 9 adds no line and
// gives {9,0}, context stays at 9, and an add at 10 gives {10,1}.
TEST(ChangedRanges, Table) {
  struct Case {
    const char* name;
    std::vector<HunkSpec> hunks;
    Ranges want;
  };
  // With start kMax, the context line would move to kMax+1; the count stops at kMax instead, so
  // the two added lines give {kMax,2} rather than overflowing.
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  const Case cases[] = {
      // The worked examples.
      {"replace one line", {{3, "c-+c"}}, {{4, 1}}},
      {"insert two lines", {{10, "c++c"}}, {{11, 2}}},
      {"remove one line", {{10, "c-c"}}, {{11, 0}}},
      {"three runs in one hunk", {{5, "c++c-c+"}}, {{6, 2}, {9, 0}, {10, 1}}},
      {"two removed, one added", {{4, "c--+c"}}, {{5, 1}}},
      {"notes inside a run", {{1, "-n+n"}}, {{1, 1}}},
      {"notes and several runs", {{2, "--+n+c+-"}}, {{2, 2}, {5, 1}}},
      {"removal at the end", {{7, "cc-"}}, {{9, 0}}},
      {"start 0 counts from 1", {{0, "--"}}, {{1, 0}}},
      {"negative start counts from 1", {{-4, "+"}}, {{1, 1}}},
      {"empty line is context", {{1, "+ec+"}}, {{1, 1}, {4, 1}}},
      {"touching runs of two hunks stay apart", {{1, "c+"}, {3, "+c"}}, {{2, 1}, {3, 1}}},
      // Further edge cases.
      {"no hunks", {}, {}},
      {"hunks without lines", {{1, ""}, {5, ""}}, {}},
      {"context only", {{3, "ccc"}}, {}},
      {"notes only", {{3, "nn"}}, {}},
      {"other lead byte is context", {{1, "+o+"}}, {{1, 1}, {3, 1}}},
      {"note between context lines does not move", {{1, "cnc+"}}, {{3, 1}}},
      {"note before a run", {{4, "n-"}}, {{4, 0}}},
      {"removed after added joins the run", {{1, "+-+"}}, {{1, 2}}},
      {"run open at hunk end, next hunk fresh", {{1, "+"}, {1, "-c"}}, {{1, 1}, {1, 0}}},
      {"overlapping hunks are not merged or sorted", {{9, "+"}, {2, "c+"}, {9, "+"}}, {{9, 1}, {3, 1}, {9, 1}}},
      {"no clipping past any length", {{1000000, "c-"}}, {{1000001, 0}}},
      {"line numbers stop at the largest count", {{kMax, "c++"}}, {{kMax, 2}}},
  };
  for (const Case& c : cases) {
    std::vector<hunk> hunks;
    for (const HunkSpec& spec : c.hunks) hunks.push_back(makeHunk(spec));
    // Ranges come out in hunk order, one hunk after another, with no merging, so the comparison is
    // by exact sequence.
    EXPECT_EQ(changedRanges(hunks), c.want) << c.name;
  }
}

// Hunks as the agent's tool response spells them, decoded by the response decoder.
TEST(ChangedRanges, FromDecodedPatch) {
  struct Case {
    const char* name;
    const char* patch;  // the structuredPatch member's value
    Ranges want;
  };
  const Case cases[] = {
      {"markers written as escapes", R"([{"newStart":2,"lines":["\u002ba","\u0020b","\\ note","\u002dc"]}])",
       {{2, 1}, {4, 0}}},
      {"escaped line feed inside a line is one line", R"([{"newStart":1,"lines":["+a\nb"," c"]}])", {{1, 1}}},
      {"null line is an empty context line", R"([{"newStart":1,"lines":["+a",null,"+b"]}])", {{1, 1}, {3, 1}}},
      {"null lines is no lines", R"([{"newStart":1,"lines":null}])", {}},
      {"missing newStart counts from 1", R"([{"lines":["-x"]}])", {{1, 0}}},
      {"null hunk has no lines", R"([null,{"newStart":4,"lines":["+x"]}])", {{4, 1}}},
      {"other hunk members ignored", R"([{"oldStart":9,"newLines":1,"newStart":5,"lines":["+x"],"x":[{}]}])",
       {{5, 1}}},
      {"newStart folded key, last one wins", R"([{"newStart":3,"NEWSTART":7,"lines":["+x"]}])", {{7, 1}}},
  };
  for (const Case& c : cases) {
    std::string doc = std::string(R"({"structuredPatch":)") + c.patch + "}";
    toolResponse resp;
    // ASSERT ends the whole test body, not only this case, when decoding fails or no patch is
    // present.
    ASSERT_TRUE(decodeToolResponse(doc, resp)) << c.name;
    ASSERT_TRUE(resp.StructuredPatch.has_value()) << c.name;
    EXPECT_EQ(changedRanges(*resp.StructuredPatch), c.want) << c.name;
  }
}

// Each patch breaks a type rule: a fractional or exponent start, a string start, one past the
// largest int64, lines that are not an array of strings or null, a hunk that is not an object, or
// a patch that is not an array. Any one of them makes decoding the whole response fail.
TEST(ChangedRanges, WrongTypesInAHunkFailTheResponse) {
  const char* patches[] = {
      R"([{"newStart":1.5,"lines":[]}])",
      R"([{"newStart":1e2,"lines":[]}])",
      R"([{"newStart":"3","lines":[]}])",
      R"([{"newStart":9223372036854775808,"lines":[]}])",
      R"([{"newStart":1,"lines":"+x"}])",
      R"([{"newStart":1,"lines":["+x",7]}])",
      R"([{"newStart":1,"lines":[["+x"]]}])",
      R"([3])",
      R"({"newStart":1,"lines":[]})",
  };
  for (const char* patch : patches) {
    std::string doc = std::string(R"({"type":"update","structuredPatch":)") + patch + "}";
    toolResponse resp;
    EXPECT_FALSE(decodeToolResponse(doc, resp)) << patch;
  }
  // The extremes of the integer range still decode.
  toolResponse resp;
  ASSERT_TRUE(decodeToolResponse(
      R"({"structuredPatch":[{"newStart":-9223372036854775808,"lines":["+"]},)"
      R"({"newStart":9223372036854775807,"lines":["-"]}]})",
      resp));
  EXPECT_EQ(changedRanges(*resp.StructuredPatch),
            (Ranges{{1, 1}, {std::numeric_limits<int64_t>::max(), 0}}));
}

// A line is counted for each line feed, plus one for any text after the last feed. So "a\nb\n"
// gives 2, "a\rb" gives 1 (a lone CR ends nothing), and "\r" alone gives 1.
TEST(CountLines, Table) {
  struct Case {
    const char* name;
    std::string_view text;  // decoded text
    std::string_view body;  // the same text as it stands between JSON quotes
    int64_t want;
  };
  const Case cases[] = {
      {"empty", "", "", 0},
      {"one character", "x", "x", 1},
      {"single line feed", "\n", "\\n", 1},
      {"two line feeds", "\n\n", "\\n\\n", 2},
      {"two lines without final line feed", "a\nb", "a\\nb", 2},
      {"two lines with final line feed", "a\nb\n", "a\\nb\\n", 2},
      {"CRLF lines count once", "a\r\nb\r\n", "a\\r\\nb\\r\\n", 2},
      {"lone carriage return ends no line", "a\rb", "a\\rb", 1},
      {"only a carriage return", "\r", "\\r", 1},
      {"escaped line feed as \\u000a", "a\nb", "a\\u000ab", 2},
      {"multi-byte text", "\xc3\xa9\n\xc3\xa9", "\\u00e9\\n\\u00e9", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(countLines(c.text), c.want) << c.name;
    // The same count must come from the JSON body with its escapes undecoded (flag false). Where
    // the body has no escapes, it must also come from the text passed as already plain (flag
    // true).
    EXPECT_EQ(countLines(json::Str(c.body, false)), c.want) << c.name << " (escaped)";
    if (c.body == c.text) {
      EXPECT_EQ(countLines(json::Str(c.text, true)), c.want) << c.name << " (plain)";
    }
  }
}

// Escaped texts are decoded piece by piece; the count must not depend on where
// the pieces break.
TEST(CountLines, LongEscapedTexts) {
  struct Case {
    std::string body;
    int64_t want;
  };
  std::string lines, feeds;
  // 30000 copies of "ab\n" give 30000 lines; a trailing "z" is text after the last feed, so 30001.
  // Likewise, a trailing escaped CR turns 40000 feeds into 40001.
  for (int i = 0; i < 30000; ++i) lines += "ab\\n";
  for (int i = 0; i < 40000; ++i) feeds += "\\n";
  const Case cases[] = {
      {lines, 30000},
      {lines + "z", 30001},
      {feeds, 40000},
      {feeds + "\\r", 40001},
      {std::string(50000, 'x') + "\\n", 1},
      {"\\n" + std::string(50000, 'x'), 2},
  };
  for (const Case& c : cases) {
    json::Str text(c.body, false);
    // The escaped text and its fully decoded str() must agree, so splitting the escaped body into
    // pieces never changes the count.
    EXPECT_EQ(countLines(text), c.want) << c.body.size();
    EXPECT_EQ(countLines(text.str()), c.want) << c.body.size();
  }
}

}  // namespace
}  // namespace quarvo
