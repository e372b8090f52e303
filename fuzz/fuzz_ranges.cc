// Fuzzes the changed line ranges of structured patches.
//
// An input that begins like a JSON object is decoded as a tool response; any
// other input is read as a compact description of hunks (a start line, a line
// count, one marker byte per line) and written out as the JSON of a tool
// response, with the markers spelled in assorted ways: escaped, non-ASCII,
// invalid UTF-8, unpaired surrogates; and start lines at the extremes of the
// 64-bit range. The ranges are compared with the reference and checked for
// their invariants, and fillChange is checked for every editing tool.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "agents/claude.h"
#include "check.h"
#include "reference.h"

namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// JSON spellings of a line (the text between the quotes).
constexpr std::string_view kLines[] = {
    "+",       "-",       "\\\\ No newline at end of file", " ctx", "",  "x",
    "\\u002b", "\\u002D", "\\u005c",                         "\\n", "\xc3\xa9",
    "\xff+",   "\\ud800+", "\\\"", "\\t", "+\\u0000", "-\\udbff\\udfff", "++", "--"};

std::string hunksJson(const uint8_t* data, size_t size) {
  static const int64_t kStarts[] = {kMin, -5, -1, 0, 1, 2, 3, 100, kMax - 3, kMax};
  size_t i = 0;
  const auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
  std::string doc = "{\"structuredPatch\":[";
  for (int h = 0; i < size && h < 32; ++h) {
    if (h > 0) doc += ',';
    const uint8_t b = next();
    const int64_t start = (b & 0x80) ? kStarts[b % std::size(kStarts)] : int64_t(b) - 8;
    doc += "{\"newStart\":" + std::to_string(start) + ",\"lines\":[";
    const size_t n = next() % 64;
    for (size_t k = 0; k < n && i < size; ++k) {
      if (k > 0) doc += ',';
      const uint8_t m = next();
      doc += '"';
      doc += kLines[m % std::size(kLines)];
      if (m & 0x80) doc += " and some text";
      doc += '"';
    }
    doc += "]}";
  }
  doc += "]}";
  return doc;
}

void checkRanges(std::string_view doc, const quarvo::toolResponse& resp,
                 const std::vector<quarvo::rangePair>& got) {
  int64_t added = 0, changed = 0;
  for (const quarvo::hunk& h : *resp.StructuredPatch) {
    for (unsigned char marker : h.Lines) {
      added += marker == '+';
      changed += marker == '+' || marker == '-';
    }
  }
  int64_t sum = 0;
  for (const quarvo::rangePair& r : got) {
    FUZZ_CHECK(r[0] >= 1);
    FUZZ_CHECK(r[1] >= 0);
    sum += r[1];
  }
  FUZZ_CHECK(sum == added);
  FUZZ_CHECK(int64_t(got.size()) <= changed);

  bool deep = false;
  const std::optional<ref::Node> tree = ref::parse(doc, &deep);
  if (!tree) return;
  ref::ToolResponse want;
  ref::decodeToolResponse(*tree, want);
  FUZZ_CHECK(want.patch.has_value());
  const std::vector<std::pair<int64_t, int64_t>> expected = ref::changedRanges(*want.patch);
  FUZZ_CHECK(got.size() == expected.size());
  for (size_t k = 0; k < got.size(); ++k) {
    FUZZ_CHECK(got[k][0] == expected[k].first);
    FUZZ_CHECK(got[k][1] == expected[k].second);
  }
}

void checkFillChange(std::string_view doc, const quarvo::toolResponse& resp,
                     const std::vector<quarvo::rangePair>& ranges) {
  quarvo::toolInput in;  // the same document read as the tool input: its "content"
  quarvo::decodeToolInput(doc, in);
  for (std::string_view tool : quarvo::editTools) {
    quarvo::payload p;
    quarvo::fillChange(p, tool, in, resp);
    const bool write = tool == "Write";
    if (write && (resp.Type == "create" || resp.Type == "update")) {
      FUZZ_CHECK(p.K == resp.Type.str());
    } else {
      FUZZ_CHECK(p.K.empty());
    }
    if (write && resp.Type == "create") {
      const std::optional<json::Str>& content = in.Content ? in.Content : resp.Content;
      if (content) {
        FUZZ_CHECK(p.R.size() == 1);
        FUZZ_CHECK(p.R[0][0] == 1 && p.R[0][1] == ref::countLines(content->str()));
      } else {
        FUZZ_CHECK(p.R.empty());
      }
    } else {
      FUZZ_CHECK(p.R == ranges);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view doc(reinterpret_cast<const char*>(data), size);
  std::string built;
  const bool jsonInput = size > 0 && (data[0] == '{' || data[0] == ' ' || data[0] == '\n');
  if (!jsonInput) {
    built = hunksJson(data, size);
    doc = built;
  }
  quarvo::toolResponse resp;
  const bool ok = quarvo::decodeToolResponse(doc, resp);
  if (!jsonInput) FUZZ_CHECK(ok && resp.StructuredPatch);

  std::vector<quarvo::rangePair> ranges;
  if (resp.StructuredPatch) {
    ranges = quarvo::changedRanges(*resp.StructuredPatch);
    checkRanges(doc, resp, ranges);
  }
  checkFillChange(doc, resp, ranges);
  return 0;
}
