// Fuzzes Gemini CLI's event translation.
//
// An input that begins like a JSON object is translated as a whole event and
// the payload checked for its invariants. Any other input is read as a compact
// description of a unified diff (hunk headers good and malformed, lines of
// every kind, LF or CRLF ends), written out as the fileDiff of a replace's
// AfterTool event with its characters spelled in assorted ways; the changed
// lines must then be the reference ranges of the diff as the oracle splits and
// parses it, and a malformed header must leave the payload without ranges.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/gemini.h"
#include "agents/unidiff.h"
#include "check.h"
#include "reference.h"
#include "snapshots.h"

namespace {

constexpr std::string_view kHeaders[] = {
    "@@ -1,3 +1,4 @@", "@@ -0,0 +1,5 @@", "@@ -7 +9 @@", "@@ -2,2 +0,0 @@", "@@ -1 +9223372036854775807 @@",
    "@@ -1,2 +3,4 @@ int main() {", "@@ -10,2 +000012,3 @@",
    // malformed
    "@@ -1,3 +x,4 @@", "@@ -1,3 1,4 @@", "@@ -1,3 +1,4", "@@", "@@ -1, +1 @@", "@@ -1 +9223372036854775808 @@",
    "@@@ -1 +1 @@@", "@@ +1 -1 @@"};

constexpr std::string_view kLines[] = {
    "+added", "-removed", " context", "\\ No newline at end of file", "", "@decorator", "--- a.txt\tCurrent",
    "+++ a.txt\tProposed", "+\xc3\xa9t\xc3\xa9 \xe2\x9c\x93", "-\"quoted\" \\ back", "+\ttab", " \xff bad byte",
    "Index: a.txt", "=====", "+", "-", "@"};

// The diff that the bytes describe.
std::string diffOf(const uint8_t* data, size_t size) {
  std::string diff;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    const bool crlf = b & 0x40;
    if ((b & 0x1F) < 3) {
      diff += kHeaders[(b >> 2) % std::size(kHeaders)];
    } else {
      diff += kLines[b % std::size(kLines)];
      if (b & 0x20) diff += " and more text";
    }
    if (crlf) diff += '\r';
    if (!(b == 0xFF && i + 1 == size)) diff += '\n';  // a last line may lack its line feed
  }
  return diff;
}

// `text` as the body of a JSON string, escaping by `style`: only what must be
// escaped, or ASCII letters as \u escapes too, or the line feeds as \u000a.
std::string jsonBody(std::string_view text, uint8_t style) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c == '\n' && style % 3 != 2) {
      out += "\\n";
    } else if (c < 0x20 || (letter && style % 3 == 1)) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

// A decimal digit string without its leading zeros ("0" for zero).
std::string significant(const std::string& digits) {
  const size_t z = digits.find_first_not_of('0');
  return z == std::string::npos ? "0" : digits.substr(z);
}

// Whether a decimal digit string lies within the signed 64-bit range.
bool fits(const std::string& digits) {
  const std::string d = significant(digits);
  return d.size() < 19 || (d.size() == 19 && d <= "9223372036854775807");
}

// Reads "N" or "N,M" at line[*i] into `start` (the digits of N); false when malformed.
bool range(const std::string& line, size_t* i, std::string* start) {
  std::string digits[2];
  for (int part = 0; part < 2; ++part) {
    while (*i < line.size() && line[*i] >= '0' && line[*i] <= '9') digits[part] += line[(*i)++];
    if (digits[part].empty() || !fits(digits[part])) return false;
    if (part == 1 || *i >= line.size() || line[*i] != ',') break;
    ++*i;
  }
  *start = digits[0];
  return true;
}

// The hunks of a decoded diff as the oracle reads it; nothing for a malformed
// header. Only a header line's first 128 bytes are looked at.
std::optional<std::vector<ref::Hunk>> refHunks(const std::string& text) {
  std::vector<ref::Hunk> hunks;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.starts_with("@@")) {
      const std::string head = line.substr(0, 128);
      size_t i = 0;
      std::string oldStart, newStart;
      const auto lit = [&](std::string_view s) {
        if (head.compare(i, s.size(), s) != 0) return false;
        i += s.size();
        return true;
      };
      if (!(lit("@@ -") && range(head, &i, &oldStart) && lit(" +") && range(head, &i, &newStart) && lit(" @@")))
        return std::nullopt;
      ref::Hunk h;
      h.newStart = std::stoll(significant(newStart));
      hunks.push_back(h);
    } else if (!hunks.empty()) {
      hunks.back().lines.push_back(line);
    }
  }
  return hunks;
}

void checkInvariants(const quarvo::notices& ns) {
  FUZZ_CHECK(ns.size() <= 1);
  if (ns.empty()) return;
  const quarvo::notice& t = ns[0];
  const quarvo::payload& p = t.p;
  FUZZ_CHECK(p.V == 1 && !p.S.empty() && p.A.empty() && p.N.empty() && p.X == 0);
  const bool file = p.E == "pre" || p.E == "edit";
  FUZZ_CHECK(file || p.E == "open" || p.E == "start" || p.E == "stop" || p.E == "close");
  FUZZ_CHECK(p.B.has_value() == (p.E == "stop"));
  if (p.B) FUZZ_CHECK(*p.B == 0);
  FUZZ_CHECK(file == !p.F.empty());
  if (file) FUZZ_CHECK(p.F[0] == '/');
  FUZZ_CHECK(p.K.empty() || (p.E == "edit" && (p.K == "create" || p.K == "update")));
  FUZZ_CHECK(p.R.empty() || p.E == "edit");
  for (const quarvo::rangePair& r : p.R) FUZZ_CHECK(r[0] >= 1 && r[1] >= 0);
  if (t.job) {
    FUZZ_CHECK(p.E == "edit");
    const std::string& head = t.job->head;
    FUZZ_CHECK(head == quarvo::kHeadContent || head == quarvo::kHeadAbsent || head == quarvo::kHeadNone);
    FUZZ_CHECK(head == quarvo::kHeadContent || t.job->content.empty());
    FUZZ_CHECK(t.job->content.size() <= quarvo::kMaxBaseContent);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0 && (data[0] == '{' || data[0] == ' ')) {
    checkInvariants(quarvo::translateGemini(std::string_view(reinterpret_cast<const char*>(data), size)));
    return 0;
  }
  const uint8_t style = size > 0 ? data[0] : 0;
  const std::string diff = diffOf(data, size);
  const std::string body = jsonBody(diff, style);
  const std::string event =
      R"({"session_id":"s1","cwd":"/w","hook_event_name":"AfterTool","tool_name":"replace",)"
      R"("tool_input":{"file_path":"/w/a.txt"},"tool_response":{"returnDisplay":{"fileDiff":")" + body +
      R"(","originalContent":"a\r\nb\n","isNewFile":false}}})";
  const quarvo::notices ns = quarvo::translateGemini(event);
  checkInvariants(ns);
  FUZZ_CHECK(ns.size() == 1 && ns[0].p.E == "edit" && ns[0].job && ns[0].job->content == "a\r\nb\n");
  const quarvo::payload& p = ns[0].p;

  const std::optional<std::vector<ref::Hunk>> hunks = refHunks(ref::decodeString(body));
  if (!hunks) {
    FUZZ_CHECK(p.R.empty());
    return 0;
  }
  const std::vector<std::pair<int64_t, int64_t>> want = ref::changedRanges(*hunks);
  FUZZ_CHECK(p.R.size() == want.size());
  for (size_t k = 0; k < want.size(); ++k) {
    FUZZ_CHECK(p.R[k][0] == want[k].first);
    FUZZ_CHECK(p.R[k][1] == want[k].second);
  }
  return 0;
}
