/*
 * Builds JSON hook events for benchmarks, deterministically: a small Stop event, a small edit
 * event, a 32 MiB write event, an 8 MiB edit event, and, for a few edit cases, the before and
 * after event pair of each agent mode. Every event is assembled by appending to a std::string with
 * hand-written JSON escaping. appendMember always leaves a trailing comma, so each object's last
 * member is written by hand. Random choices come from a fixed-seed generator, so every run
 * produces the same bytes. editCases builds the cases, modeEvents finds a mode's generator in
 * kModes and passes a case to it, and eventModes lists the mode names in table order.
 */
#include "events.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace bench {
namespace {

// xorshift64*: a fixed sequence, so every event is the same on every run.
class rng {
 public:
  // The same seed always yields the same sequence, which keeps every generated event
  // byte-identical between runs.
  explicit rng(uint64_t seed) : s_(seed) {}
  // Three xorshift steps scramble the 64-bit state in place; the returned value is the state times
  // an odd constant, while the stored state itself stays unmultiplied.
  uint64_t next() {
    s_ ^= s_ >> 12;
    s_ ^= s_ << 25;
    s_ ^= s_ >> 27;
    return s_ * 2685821657736338717ULL;
  }
  // Maps the next value into [0, n) by remainder, so n must be nonzero; below(4) returns next() %
  // 4, one of 0 to 3.
  size_t below(size_t n) { return size_t(next() % n); }

 private:
  uint64_t s_;
};

void appendHex4(std::string& out, unsigned v) {
  static const char kDigits[] = "0123456789abcdef";
  out += "\\u";
  // Shifts of 12, 8, 4 and 0 pick the four nibbles; bits above 16 are ignored, so callers pass
  // values below 0x10000, surrogates included.
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(v >> shift) & 0xF];
}

// Appends the body of a JSON string for the UTF-8 text `s` (no quotes). With
// `uEscapes`, characters beyond ASCII are written as \u escapes (surrogate
// pairs above U+FFFF), as some JSON writers do; otherwise as raw UTF-8.
void appendEscaped(std::string& out, std::string_view s, bool uEscapes) {
  // Walks bytes, not characters; the multibyte branch moves i past the continuation bytes itself.
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = s[i];
    // The five characters with short JSON escapes are written that way and skip the rest of the
    // loop body.
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      default: break;
    }
    if (c < 0x20) {
      appendHex4(out, c);
    } else if (c < 0x80 || !uEscapes) {
      // ASCII bytes, and every non-ASCII byte when uEscapes is off, are copied as they are, so
      // multibyte UTF-8 passes through one byte at a time.
      out += char(c);
    } else {
      // The texts here are well-formed UTF-8: decode one character.
      size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      // The lead byte sets the length: 0xF0 and above means four bytes, 0xE0 and above three,
      // anything else two. 0xFF >> (len + 1) keeps the lead byte's payload bits: 0x1F, 0x0F or
      // 0x07. For é (C3 A9), cp starts at 0x03.
      unsigned cp = c & (0xFF >> (len + 1));
      // Each continuation byte shifts in its low six bits: for é, (0x03 << 6) | 0x29 = 0xE9.
      for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      // Together with the loop's ++i, this leaves i on the first byte after the character.
      i += len - 1;
      // Code points above U+FFFF need a surrogate pair. For U+1F680, cp - 0x10000 = 0xF680, which
      // gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x280 = 0xDE80.
      if (cp >= 0x10000) {
        cp -= 0x10000;
        appendHex4(out, 0xD800 + (cp >> 10));
        appendHex4(out, 0xDC00 + (cp & 0x3FF));
      } else {
        appendHex4(out, cp);
      }
    }
  }
}

void appendString(std::string& out, std::string_view s, bool uEscapes = false) {
  out += '"';
  appendEscaped(out, s, uEscapes);
  out += '"';
}

// Writes "key":"value" followed by a comma, so this call can never supply an object's last member;
// callers close objects with a member written by hand.
void appendMember(std::string& out, std::string_view key, std::string_view value) {
  appendString(out, key);
  out += ':';
  appendString(out, value);
  out += ',';
}

// The members every event begins with, up to and including the event name.
std::string envelope(std::string_view event, std::string_view mode) {
  // Opens the object and leaves it open after a trailing comma; every caller appends further
  // members and the closing brace.
  std::string out = "{";
  appendMember(out, "session_id", kSession);
  appendMember(out, "transcript_path",
               std::string("/home/dev/.claude/projects/-home-dev-app/") + kSession + ".jsonl");
  appendMember(out, "cwd", "/home/dev/app");
  appendMember(out, "permission_mode", mode);
  appendMember(out, "hook_event_name", event);
  return out;
}

// A patch line: the marker byte, then the text.
std::string marked(char marker, std::string_view text) {
  // The marker is ' ' for a context line, '-' for a removed line and '+' for an added one.
  std::string line(1, marker);
  line += text;
  return line;
}

// `prefix`, the decimal `n`, then `suffix`.
std::string numbered(std::string_view prefix, int64_t n, std::string_view suffix) {
  std::string s(prefix);
  s += std::to_string(n);
  s += suffix;
  return s;
}

// Appends a structuredPatch hunk; `lines` carry their marker bytes.
void appendHunk(std::string& out, int64_t oldStart, int64_t oldLines, int64_t newStart,
                int64_t newLines, const std::vector<std::string>& lines) {
  // The JSON punctuation rides in the prefix and suffix pieces, so the hunk comes out as one
  // object, e.g. {"oldStart":24,"oldLines":6,"newStart":24,"newLines":11,"lines":[...]}.
  out += numbered("{\"oldStart\":", oldStart, ",\"oldLines\":");
  out += numbered("", oldLines, ",\"newStart\":");
  out += numbered("", newStart, ",\"newLines\":");
  out += numbered("", newLines, ",\"lines\":[");
  for (size_t i = 0; i < lines.size(); ++i) {
    // A comma goes only between entries, so the array stays valid JSON with zero or one line.
    if (i > 0) out += ',';
    appendString(out, lines[i]);
  }
  out += "]}";
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  // Every line, the last included, ends with a line feed.
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Lines of source text: tabs, quotes, backslashes, accented letters, CJK and
// emoji, among plain code.
constexpr std::string_view kSourceLines[] = {
    "#include <string>",
    "// Größe des Puffers — 中文注释 and a rocket 🚀",
    "\tstd::string label = \"café\";",
    "\tif (name == \"naïve\") {",
    "\t\treturn fmt::format(\"{} → {}\\n\", key, value);",
    "\t}",
    "",
    "def greet(name):",
    "    print(f\"héllo, {name}!\\t\\\\o/\")",
    "    return {\"status\": \"ok\", \"emoji\": \"😀\"}",
    "const title = \"日本語のテキスト\";",
    "\t/* \"quoted\" words\tand tabs */",
    "}",
    "    for (int i = 0; i < n; ++i) sum += values[i];",
    "export function render(props) { return `<p class=\"x\">${props.text}</p>`; }",
    "\t\tlog.info(\"processed %d rows in %.2f ms\", rows, elapsed);",
    "    let path = \"C:\\\\Users\\\\dev\\\\app\"; // Windows-style path",
    "SELECT id, name FROM users WHERE name LIKE '%Zoë%';",
};

// One line of generated source text.
std::string sourceLine(rng& r, size_t index) {
  // Picks one of the fixed lines by below, using one rng value per call, so the sequence of lines
  // depends only on the seed.
  std::string line(kSourceLines[r.below(std::size(kSourceLines))]);
  if (index % 8 == 0) line += numbered("  // line ", int64_t(index + 1), "");
  return line;
}

// Appends the JSON body of `lines` joined by line feeds; every 16th line writes
// its non-ASCII characters as \u escapes.
void appendSourceText(std::string& out, const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    appendEscaped(out, lines[i], i % 16 == 5);
    out += "\\n";
  }
}

// A Python module of about 1 KB: the file the small edit changes.
const std::vector<std::string>& pythonModule() {
  // Built once, on the first call, and kept for the life of the program, so the returned reference
  // stays valid. The 37 lines are indexed from 0 by editEvent.
  static const std::vector<std::string> lines = {
      "\"\"\"Command-line entry of the report tool.\"\"\"",
      "import argparse",
      "import json",
      "import sys",
      "from pathlib import Path",
      "",
      "from report.loader import load_rows",
      "from report.render import render_table",
      "",
      "",
      "def parse_args(argv):",
      "    parser = argparse.ArgumentParser(description=\"Render a report.\")",
      "    parser.add_argument(\"source\", type=Path, help=\"CSV or JSON input\")",
      "    parser.add_argument(\"--format\", choices=[\"text\", \"json\"], default=\"text\")",
      "    parser.add_argument(\"--limit\", type=int, default=50)",
      "    return parser.parse_args(argv)",
      "",
      "",
      "def summary(rows):",
      "    total = sum(r.get(\"amount\", 0) for r in rows)",
      "    return f\"{len(rows)} rows, total {total:.2f} €\"",
      "",
      "",
      "def main(argv=None):",
      "    args = parse_args(argv if argv is not None else sys.argv[1:])",
      "    rows = load_rows(args.source)",
      "    if args.format == \"json\":",
      "        json.dump(rows[: args.limit], sys.stdout, indent=2)",
      "        print()",
      "    else:",
      "        print(render_table(rows[: args.limit]))",
      "        print(summary(rows))",
      "    return 0",
      "",
      "",
      "if __name__ == \"__main__\":",
      "    sys.exit(main())",
  };
  return lines;
}

}  // namespace

// A fixed event with no randomness: the envelope, two members and an array of three background
// tasks, closed by the final brace.
std::string stopEvent() {
  std::string out = envelope("Stop", "default");
  out += "\"stop_hook_active\":false,";
  appendMember(out, "last_assistant_message", "Done.");
  out += "\"background_tasks\":[";
  out += "{\"id\":\"b1\",\"status\":\"running\",\"command\":\"npm run dev\"},";
  out += "{\"id\":\"b2\",\"status\":\"completed\",\"command\":\"pytest\"},";
  out += "{\"id\":\"b3\",\"status\":\"running\",\"command\":\"make watch\"}";
  out += "]}";
  return out;
}

std::string editEvent() {
  const std::vector<std::string>& old = pythonModule();
  // Lines inserted after line 26 (index 25), which the edit's strings anchor.
  const std::vector<std::string> added = {
      "    # Archived rows stay out of every report; see REPORTS.md, \"Retention\".",
      "    rows = [r for r in rows if r.get(\"status\") != \"archived\"]",
      "    if not rows:",
      "        print(\"nothing to report\", file=sys.stderr)",
      "        return 1",
  };
  const std::string path = "/home/dev/app/report/cli.py";
  const std::string oldString = old[25] + "\n" + old[26];
  std::string newString = old[25] + "\n";
  for (const std::string& line : added) newString += line + "\n";
  newString += old[26];

  std::string out = envelope("PostToolUse", "acceptEdits");
  appendMember(out, "tool_name", "Edit");
  appendMember(out, "tool_use_id", "toolu_01VxQ3mJ8kRk2fLw7nT5cZpA");
  out += "\"tool_input\":{";
  appendMember(out, "file_path", path);
  appendMember(out, "old_string", oldString);
  appendMember(out, "new_string", newString);
  // replace_all closes tool_input by hand, because appendMember always adds a trailing comma.
  out += "\"replace_all\":false},\"tool_response\":{";
  appendMember(out, "filePath", path);
  appendMember(out, "oldString", oldString);
  appendMember(out, "newString", newString);
  // The whole module as text, each line ending in a line feed.
  appendMember(out, "originalFile", joinLines(old));
  // One hunk: three lines of context, the added lines, three lines of context.
  std::vector<std::string> lines;
  for (size_t i = 23; i <= 25; ++i) lines.push_back(marked(' ', old[i]));
  for (const std::string& line : added) lines.push_back(marked('+', line));
  for (size_t i = 26; i <= 28; ++i) lines.push_back(marked(' ', old[i]));
  out += "\"structuredPatch\":[";
  // The 1-based start 24 is index 23. The old side spans 3 + 3 = 6 lines, the new side 6 + 5 = 11.
  appendHunk(out, 24, 6, 24, int64_t(6 + added.size()), lines);
  out += "],\"userModified\":false,\"replaceAll\":false}}";
  return out;
}

std::string write32Event() {
  // Each of the two texts takes half of 32 MiB less room for everything else.
  constexpr size_t kTextBudget = (size_t(32) << 20) / 2 - (size_t(32) << 10);
  // kTextBudget is 16 MiB less 32 KiB, 16,744,448 bytes for each text. The fixed seed draws the
  // same lines every run.
  rng r(0x9E3779B97F4A7C15ULL);
  std::vector<std::string> old;
  size_t size = 0;
  while (true) {
    std::string line = sourceLine(r, old.size());
    std::string piece;
    // Measures the line exactly as appendSourceText will write it, using the same escaping rule
    // from the same index, so size counts escaped bytes.
    appendEscaped(piece, line, old.size() % 16 == 5);
    // The +2 is the escaped line feed, a backslash and an n, after each line. The first line that
    // would pass the budget is dropped and ends the loop.
    if (size + piece.size() + 2 > kTextBudget) break;
    size += piece.size() + 2;
    old.push_back(std::move(line));
  }
  // The update rewrites three lines; the patch shows each with three lines of
  // context around it.
  std::vector<std::string> now = old;
  // Changes at index 120, the middle line and 40 lines from the end. Each needs three lines of
  // context on both sides, which a 16 MiB text easily provides.
  const size_t changed[] = {120, old.size() / 2, old.size() - 40};
  // The new text replaces a whole line, so the line count is unchanged and old and new positions
  // stay equal.
  for (size_t at : changed) now[at] = "\t// reviewed ✓";
  const std::string path = "/home/dev/app/src/generated/strings.cc";

  std::string out = envelope("PostToolUse", "acceptEdits");
  // Reserving the full 32 MiB up front spares repeated reallocation while the two large texts are
  // appended.
  out.reserve(size_t(32) << 20);
  appendMember(out, "tool_name", "Write");
  appendMember(out, "tool_use_id", "toolu_01Hq8e2WbN4sTj6yVr3kLmXc");
  out += "\"tool_input\":{";
  appendMember(out, "file_path", path);
  out += "\"content\":\"";
  // content is the file after the update, written as a JSON string body between the hand-written
  // quotes.
  appendSourceText(out, now);
  out += "\"},\"tool_response\":{";
  appendMember(out, "type", "update");
  appendMember(out, "filePath", path);
  out += "\"structuredPatch\":[";
  for (size_t h = 0; h < std::size(changed); ++h) {
    const size_t at = changed[h];
    std::vector<std::string> lines;
    // Three context lines before, the removed and added line, then three after: 7 lines on each
    // side.
    for (size_t i = at - 3; i < at; ++i) lines.push_back(marked(' ', old[i]));
    lines.push_back(marked('-', old[at]));
    lines.push_back(marked('+', now[at]));
    for (size_t i = at + 1; i <= at + 3; ++i) lines.push_back(marked(' ', old[i]));
    if (h > 0) out += ',';
    appendHunk(out, int64_t(at - 2), 7, int64_t(at - 2), 7, lines);
  }
  out += "],\"originalFile\":\"";
  // originalFile is the file before the update, the second text that shares the budget.
  appendSourceText(out, old);
  out += "\"}}";
  return out;
}

std::string edit8Event() {
  // kTotal caps the whole event at 8 MiB. The original file takes about 512 KiB of it, and hunks
  // fill the rest.
  constexpr size_t kTotal = size_t(8) << 20;
  constexpr size_t kOriginal = size_t(512) << 10;
  static constexpr std::string_view kContext[] = {
      "    pass",         "",        "    return None",   "    self.count += 1",
      "    # TODO: tidy", "    x = \"s\"", "        break", "    if not rows:",
      "    total += v",   "    else:", "    yield item",   "    del cache[k]",
  };
  rng r(0xC2B2AE3D27D4EB4FULL);
  const std::string path = "/home/dev/app/src/legacy/tables.py";

  std::string out = envelope("PostToolUse", "acceptEdits");
  // Reserves 1 MiB above the cap as headroom, so appending up to kTotal never reallocates.
  out.reserve(kTotal + (size_t(1) << 20));
  appendMember(out, "tool_name", "Edit");
  appendMember(out, "tool_use_id", "toolu_01Pz5cG7dK2mWq9xRt4vBnLe");
  out += "\"tool_input\":{";
  appendMember(out, "file_path", path);
  appendMember(out, "old_string", "fetch_row");
  appendMember(out, "new_string", "load_row");
  // replace_all is true here, and the same value is repeated in tool_response's tail.
  out += "\"replace_all\":true},\"tool_response\":{";
  appendMember(out, "filePath", path);
  appendMember(out, "oldString", "fetch_row");
  appendMember(out, "newString", "load_row");
  out += "\"originalFile\":\"";
  std::vector<std::string> original;
  size_t originalSize = 0;
  // Grows the original until its raw size, counting a line feed per line, reaches 512 KiB; the
  // last line may pass that.
  while (originalSize < kOriginal) {
    std::string line(kContext[r.below(std::size(kContext))]);
    // Lines at indices 0, 5, 10 and so on become fetch_row calls numbered by their index. The draw
    // made on that iteration is discarded but still advances rng.
    if (original.size() % 5 == 0) line = numbered("    v = fetch_row(", int64_t(original.size()), ")");
    originalSize += line.size() + 1;
    original.push_back(std::move(line));
  }
  appendSourceText(out, original);
  out += "\",\"structuredPatch\":[";

  // The closing members; their size is counted in every fit check, so they always fit under
  // kTotal.
  const std::string tail = "],\"userModified\":false,\"replaceAll\":true}}";
  // 1-based positions in the old and new files; they advance by a random gap plus each hunk's own
  // line counts.
  int64_t oldPos = 1, newPos = 1;
  bool firstHunk = true;
  std::vector<std::string> lines;
  while (true) {
    // Gaps of 4 to 27 unchanged lines separate hunks.
    const int64_t gap = 4 + int64_t(r.below(24));
    oldPos += gap;
    newPos += gap;
    lines.clear();
    int64_t oldLines = 0, newLines = 0;
    // Appends n random context lines and counts each one on both sides.
    auto context = [&](size_t n) {
      for (size_t i = 0; i < n; ++i) {
        lines.push_back(marked(' ', kContext[r.below(std::size(kContext))]));
        ++oldLines, ++newLines;
      }
    };
    context(3);
    // Each hunk has one or two groups of changes.
    const size_t groups = 1 + r.below(2);
    for (size_t g = 0; g < groups; ++g) {
      // Each group removes one or two lines and adds one or two, so the old and new counts can
      // differ and newPos drifts away from oldPos.
      const size_t minus = 1 + r.below(2), plus = 1 + r.below(2);
      for (size_t i = 0; i < minus; ++i, ++oldLines)
        lines.push_back(numbered("-    v = fetch_row(", oldPos + oldLines, ")"));
      for (size_t i = 0; i < plus; ++i, ++newLines)
        lines.push_back(numbered("+    v = load_row(", oldPos + oldLines, ")"));
      // Between groups come 1 to 3 context lines; after the last group exactly 3, matching the 3
      // before the first.
      context(g + 1 == groups ? 3 : 1 + r.below(3));
    }
    std::string hunkText;
    // The hunk is rendered into its own string first, so its size is known before it is committed
    // to out.
    appendHunk(hunkText, oldPos, oldLines, newPos, newLines, lines);
    // The +1 is the comma before the hunk. When hunk, comma and tail together would pass 8 MiB,
    // the loop ends and the rendered hunk is dropped.
    if (out.size() + hunkText.size() + 1 + tail.size() > kTotal) break;
    if (!firstHunk) out += ',';
    firstHunk = false;
    out += hunkText;
    // Positions move past this hunk's lines on each side; the next gap is added at the top of the
    // loop.
    oldPos += oldLines;
    newPos += newLines;
  }
  out += tail;
  return out;
}

// ---- Agent modes: the same edits as each agent reports them.

namespace {

// A 100-line Python module of about 3.4 KB, different for each `seed`.
std::vector<std::string> smallModule(int seed) {
  // Line i reads "    total_i = compute(rows, n=seed)", so lines differ by number and modules
  // differ by seed.
  std::vector<std::string> lines;
  for (int i = 1; i <= 100; ++i)
    lines.push_back(numbered("    total_", i, " = compute(rows, n=") + std::to_string(seed) + ")");
  return lines;
}

// About 1 MiB of source lines.
std::vector<std::string> bigFile() {
  rng r(0x243F6A8885A308D3ULL);
  std::vector<std::string> lines;
  size_t size = 0;
  // Stops once the raw size, each line plus its line feed, reaches 1 MiB; the fixed seed makes the
  // file identical on every run.
  while (size < (size_t(1) << 20)) {
    lines.push_back(sourceLine(r, lines.size()));
    size += lines.back().size() + 1;
  }
  return lines;
}

editedFile edited(std::string path, std::vector<std::string> before, std::vector<size_t> changed) {
  // Both sides start from `before`. Then after gets the same replacement line at each changed
  // index, so the two sides have equal length and differ only there.
  editedFile f{std::move(path), before, before, std::move(changed)};
  for (size_t at : f.changed) f.after[at] = "    total = reviewed(rows)  # checked";
  return f;
}

// The hunks of `f` with three lines of context, as [start, end) line
// indices of the file before (the line count stays: each change replaces one).
std::vector<std::pair<size_t, size_t>> hunksOf(const editedFile& f) {
  std::vector<std::pair<size_t, size_t>> hunks;
  for (size_t at : f.changed)
    hunks.push_back({at < 3 ? 0 : at - 3, std::min(f.before.size(), at + 4)});
  return hunks;
}

// The hunk lines of `f` in [from, to), with their marker bytes.
std::vector<std::string> hunkLines(const editedFile& f, size_t from, size_t to) {
  std::vector<std::string> lines;
  for (size_t i = from; i < to; ++i) {
    // Unchanged lines become context; a changed line becomes a removed and added pair, so seven
    // old lines give eight entries.
    if (f.before[i] == f.after[i]) {
      lines.push_back(marked(' ', f.before[i]));
    } else {
      lines.push_back(marked('-', f.before[i]));
      lines.push_back(marked('+', f.after[i]));
    }
  }
  return lines;
}

// A unified diff of `f` as jsdiff writes it (Gemini CLI, opencode).
std::string unifiedDiff(const editedFile& f, std::string_view name) {
  // The header gives the index line, a separator row, and --- and +++ lines, all naming the same
  // file.
  std::string out = "Index: " + std::string(name) +
                    "\n===================================================================\n--- " +
                    std::string(name) + "\n+++ " + std::string(name) + "\n";
  for (auto [from, to] : hunksOf(f)) {
    // Since each change replaces one line, both sides have the same count and start at from + 1:
    // [46, 53) gives "@@ -47,7 +47,7 @@".
    const std::string count = std::to_string(to - from);
    out += "@@ -" + std::to_string(from + 1) + "," + count + " +" + std::to_string(from + 1) + "," +
           count + " @@\n";
    for (const std::string& line : hunkLines(f, from, to)) out += line + "\n";
  }
  return out;
}

// A patch in the agents' patch form naming every file of `c`.
std::string patchText(const editCase& c) {
  // Each file gets an Update File header, then one bare @@ section per hunk from hunksOf.
  std::string out = "*** Begin Patch\n";
  for (const editedFile& f : c.files) {
    out += "*** Update File: " + f.path + "\n";
    for (auto [from, to] : hunksOf(f)) {
      out += "@@\n";
      for (const std::string& line : hunkLines(f, from, to)) out += line + "\n";
    }
  }
  return out + "*** End Patch\n";
}

// Helpers for writing members in order: `"key":` and a comma before all but
// the first member of an object.
std::string key(std::string_view k) {
  // Returns the escaped key in quotes followed by a colon, ready for a value.
  std::string out;
  appendString(out, k);
  return out + ":";
}
// Returns v as a quoted, escaped JSON string with raw UTF-8; used where a value must not carry
// appendMember's trailing comma.
std::string str(std::string_view v) {
  std::string out;
  appendString(out, v);
  return out;
}

// The working directory written into most modes' events.
constexpr const char* kCwd = "/home/dev/app";

std::optional<editEvents> claudeEvents(const editCase& c) {
  // Only single-file cases have events here; the two-file patch case gives nullopt.
  if (c.files.size() != 1) return std::nullopt;
  const editedFile& f = c.files[0];
  // Old and new strings come from the first change only; more than one change sets replace_all.
  const std::string oldString = f.before[f.changed[0]], newString = f.after[f.changed[0]];
  const bool all = f.changed.size() > 1;
  // Builds the part both events share, up to tool_input, and leaves the outer object open so each
  // event can close it differently.
  auto event = [&](std::string_view name) {
    std::string out = envelope(name, "acceptEdits");
    appendMember(out, "tool_name", "Edit");
    appendMember(out, "tool_use_id", "toolu_01VxQ3mJ8kRk2fLw7nT5cZpA");
    out += "\"tool_input\":{";
    appendMember(out, "file_path", f.path);
    appendMember(out, "old_string", oldString);
    appendMember(out, "new_string", newString);
    out += all ? "\"replace_all\":true}" : "\"replace_all\":false}";
    return out;
  };
  // The pre event is closed at once; the post event continues with tool_response.
  editEvents e{event("PreToolUse") + "}", event("PostToolUse")};
  e.post += ",\"tool_response\":{";
  appendMember(e.post, "filePath", f.path);
  appendMember(e.post, "oldString", oldString);
  appendMember(e.post, "newString", newString);
  appendMember(e.post, "originalFile", joinLines(f.before));
  e.post += "\"structuredPatch\":[";
  bool first = true;
  for (auto [from, to] : hunksOf(f)) {
    if (!first) e.post += ',';
    first = false;
    const int64_t n = int64_t(to - from);
    // Every hunk starts at from + 1 on both sides with equal counts, since changes keep the line
    // count.
    appendHunk(e.post, int64_t(from + 1), n, int64_t(from + 1), n, hunkLines(f, from, to));
  }
  e.post += all ? "],\"userModified\":false,\"replaceAll\":true}}"
                : "],\"userModified\":false,\"replaceAll\":false}}";
  return e;
}

std::optional<editEvents> geminiEvents(const editCase& c) {
  if (c.files.size() != 1) return std::nullopt;
  const editedFile& f = c.files[0];
  // The name is the text after the last '/'. With no '/', rfind gives npos, npos + 1 wraps to 0,
  // and the whole path is kept.
  const std::string name = f.path.substr(f.path.rfind('/') + 1);
  auto event = [&](std::string_view hook) {
    std::string out = "{";
    appendMember(out, "session_id", kSession);
    appendMember(out, "transcript_path",
                 std::string("/home/dev/.gemini/tmp/app/chats/session-2026-12-16T05-54-") + kSession +
                     ".jsonl");
    appendMember(out, "cwd", kCwd);
    appendMember(out, "hook_event_name", hook);
    appendMember(out, "timestamp", "2026-12-16T05:54:21.470Z");
    appendMember(out, "tool_name", "replace");
    out += "\"tool_input\":{";
    appendMember(out, "file_path", f.path);
    appendMember(out, "old_string", f.before[f.changed[0]]);
    appendMember(out, "new_string", f.after[f.changed[0]]);
    // instruction is the last member of tool_input, so it is written with key and str, with no
    // trailing comma.
    out += key("instruction") + str("mark the reviewed totals") + "}";
    return out;
  };
  editEvents e{event("BeforeTool") + "}", event("AfterTool")};
  e.post += ",\"tool_response\":{";
  appendMember(e.post, "llmContent", "Successfully modified file: " + f.path + " (1 replacements).");
  e.post += "\"returnDisplay\":{";
  // This diff names the file by its base name, not its full path.
  appendMember(e.post, "fileDiff", unifiedDiff(f, name));
  appendMember(e.post, "fileName", name);
  appendMember(e.post, "filePath", f.path);
  appendMember(e.post, "originalContent", joinLines(f.before));
  appendMember(e.post, "newContent", joinLines(f.after));
  // Fixed diff statistics and flags, the same for every case, closing returnDisplay, tool_response
  // and the event.
  e.post += "\"diffStat\":{\"model_added_lines\":1,\"model_removed_lines\":1,\"model_added_chars\":38,"
            "\"model_removed_chars\":34,\"user_added_lines\":0,\"user_removed_lines\":0,"
            "\"user_added_chars\":0,\"user_removed_chars\":0},\"isNewFile\":false,\"isBuildFile\":false}}}";
  return e;
}

std::optional<editEvents> copilotEvents(const editCase& c) {
  std::string input, result;
  // One file gives a structured object. Several files give the patch text as one JSON string, with
  // a result naming every path, so this mode never returns nullopt.
  if (c.files.size() == 1) {
    const editedFile& f = c.files[0];
    input = "{" + key("path") + str(f.path) + "," + key("old_str") + str(f.before[f.changed[0]]) + "," +
            key("new_str") + str(f.after[f.changed[0]]) + "}";
    result = "File " + f.path + " updated with changes.";
  } else {
    input = str(patchText(c));
    result = "Modified " + std::to_string(c.files.size()) + " file(s):";
    for (const editedFile& f : c.files) result += " " + f.path;
  }
  auto event = [&](std::string_view hook) {
    std::string out = "{";
    appendMember(out, "hook_event_name", hook);
    appendMember(out, "session_id", kSession);
    appendMember(out, "timestamp", "2026-12-16T10:55:08.102Z");
    appendMember(out, "cwd", kCwd);
    appendMember(out, "tool_name", "Edit");
    // tool_input is the last shared member; the post event appends tool_result after it.
    return out + key("tool_input") + input;
  };
  return editEvents{event("PreToolUse") + "}",
                    event("PostToolUse") + ",\"tool_result\":{" + key("result_type") + str("success") +
                        "," + key("text_result_for_llm") + str(result) + "}}"};
}

std::optional<editEvents> opencodeEvents(const editCase& c) {
  // The small edit is an edit (its diff in the metadata); the big one a write
  // of the whole file, measured; the patch apply_patch.
  std::string tool, args, metadata, output;
  // The case is chosen by name: "small" becomes an edit, any other single-file case a write of the
  // whole after-file, and several files apply_patch.
  if (c.name == "small") {
    const editedFile& f = c.files[0];
    tool = "edit";
    // In this mode, old and new strings carry a trailing line feed.
    args = "{" + key("filePath") + str(f.path) + "," + key("oldString") + str(f.before[f.changed[0]] + "\n") +
           "," + key("newString") + str(f.after[f.changed[0]] + "\n") + "}";
    // The same unified diff, named by full path, appears twice: as diff and as filediff.patch.
    const std::string diff = unifiedDiff(f, f.path);
    metadata = "{\"diagnostics\":{}," + key("diff") + str(diff) + ",\"filediff\":{" + key("file") +
               str(f.path) + "," + key("patch") + str(diff) +
               ",\"additions\":1,\"deletions\":1},\"truncated\":false}";
    output = "Edit applied successfully.";
  } else if (c.files.size() == 1) {
    const editedFile& f = c.files[0];
    tool = "write";
    args = "{" + key("filePath") + str(f.path) + "," + key("content") + str(joinLines(f.after)) + "}";
    metadata = "{\"diagnostics\":{}," + key("filepath") + str(f.path) + ",\"exists\":true,\"truncated\":false}";
    output = "Wrote file successfully.";
  } else {
    tool = "apply_patch";
    args = "{" + key("patchText") + str(patchText(c)) + "}";
    std::string diff;
    // One unified diff per file, each followed by an extra line feed.
    for (const editedFile& f : c.files) diff += unifiedDiff(f, f.path) + "\n";
    metadata = "{" + key("diff") + str(diff) + "}";
    output = "Success. Updated the following files:";
    // substr(1) drops the first character of each path.
    for (const editedFile& f : c.files) output += "\nM " + f.path.substr(1);
  }
  // The tool, session and call identifiers shared by both events.
  const std::string call = key("tool") + str(tool) + "," + key("sessionID") +
                           str("ses_d81806694ffe5IN8sNvUUGZTPK") + "," + key("callID") + str("call_3");
  // The before event carries args under output. The after event repeats args under input and adds
  // a title, the base name of the first file.
  return editEvents{
      "{\"hook\":\"tool.execute.before\",\"input\":{" + call + "},\"output\":{\"args\":" + args +
          "},\"directory\":\"" + kCwd + "\"}",
      "{\"hook\":\"tool.execute.after\",\"input\":{" + call + ",\"args\":" + args + "},\"output\":{" +
          key("title") + str(c.files[0].path.substr(c.files[0].path.rfind('/') + 1)) + "," + key("metadata") +
          metadata + "," + key("output") + str(output) + "},\"directory\":\"" + kCwd + "\"}"};
}

std::optional<editEvents> piEvents(const editCase& c) {
  // pi's extension hands over the tool, the file and the session; pi has no
  // patch tool.
  if (c.files.size() != 1) return std::nullopt;
  const editedFile& f = c.files[0];
  // Only the event name, tool and path; the shared tail adds session and cwd and closes the
  // object.
  auto event = [&](std::string_view name) {
    std::string out = "{";
    appendMember(out, "event", name);
    appendMember(out, "toolName", "edit");
    appendMember(out, "path", f.path);
    return out;
  };
  const std::string tail = key("sessionId") + str("01a28014-3b25-7420-84e6-562d0d36cdc2") + "," + key("cwd") +
                           str(kCwd) + "}";
  // The result event adds isError just before the shared tail.
  return editEvents{event("tool_call") + tail, event("tool_result") + "\"isError\":false," + tail};
}

std::optional<editEvents> ompEvents(const editCase& c) {
  // oh-my-pi through pi's extension: its default edit, the hashline patch,
  // names one file as "path" and several as "paths" (the patch case).
  std::string files;
  // One file is named by "path", several by a "paths" array.
  if (c.files.size() == 1) {
    files = key("path") + str(c.files[0].path) + ",";
  } else {
    files = "\"paths\":[";
    // Comparing addresses puts a comma after every path except the last element.
    for (const editedFile& f : c.files) files += str(f.path) + (&f == &c.files.back() ? "" : ",");
    files += "],";
  }
  auto event = [&](std::string_view name) {
    std::string out = "{";
    appendMember(out, "event", name);
    appendMember(out, "toolName", "edit");
    return out + files;
  };
  const std::string tail = key("sessionId") + str("01a28607-b7cd-72e8-a21b-27f60a8811a6") + "," + key("cwd") +
                           str(kCwd) + "}";
  return editEvents{event("tool_call") + tail, event("tool_result") + "\"isError\":false," + tail};
}

std::optional<editEvents> droidEvents(const editCase& c) {
  // Factory Droid's Edit: its response a JSON string with the lines around
  // the change; no patch tool.
  if (c.files.size() != 1) return std::nullopt;
  const editedFile& f = c.files[0];
  // Only the first change is reported, with 1-based line numbers in the response.
  const size_t at = f.changed[0];
  auto event = [&](std::string_view hook) {
    std::string out = "{";
    appendMember(out, "session_id", "191d2042-545f-4212-ad74-4cd6327f9e2a");
    appendMember(out, "transcript_path",
                 "/home/dev/.factory/sessions/-home-dev-app/191d2042-545f-4212-ad74-4cd6327f9e2a.jsonl");
    appendMember(out, "cwd", kCwd);
    appendMember(out, "permission_mode", "auto-high");
    appendMember(out, "hook_event_name", hook);
    appendMember(out, "tool_name", "Edit");
    out += "\"tool_input\":{";
    appendMember(out, "file_path", f.path);
    appendMember(out, "old_str", f.before[at]);
    out += key("new_str") + str(f.after[at]) + "}";
    return out;
  };
  // tool_response is this object serialized into a single JSON string, not a nested object.
  std::string response = "{\"success\":true," + key("file_path") + str(f.path) + ",\"diffLines\":[";
  response += "{\"type\":\"removed\"," + key("content") + str(f.before[at]) + ",\"lineNumber\":{\"old\":" +
              std::to_string(at + 1) + "}},";
  response += "{\"type\":\"added\"," + key("content") + str(f.after[at]) + ",\"lineNumber\":{\"new\":" +
              std::to_string(at + 1) + "}}],\"linesAdded\":1,\"linesRemoved\":1}";
  return editEvents{event("PreToolUse") + "}", event("PostToolUse") + "," + key("tool_response") + str(response) + "}"};
}

std::optional<editEvents> clineEvents(const editCase& c) {
  // Cline CLI's editor replacing one line: the call and its result repeated
  // in a second member each, the result's output a JSON text there too; no
  // patch tool.
  if (c.files.size() != 1) return std::nullopt;
  const editedFile& f = c.files[0];
  const size_t at = f.changed[0];
  // Workspace and agent fields shared by both events, ending with a comma before hookName.
  const std::string head =
      "{\"clineVersion\":\"\",\"timestamp\":\"2026-12-17T20:53:28.701Z\",\"taskId\":\"conv_1797540806099_thk0h2h\","
      "\"sessionContext\":{\"rootSessionId\":\"1797540799426_m1qwh\"},\"workspaceRoots\":[" + str(kCwd) +
      "],\"workspaceInfo\":{" + key("rootPath") + str(kCwd) + ",\"hint\":\"work\"},\"userId\":\"unknown\","
      "\"agent_id\":\"agent_1797540799648_3xqr42\",\"parent_agent_id\":null,";
  std::string input = "{";
  appendMember(input, "path", f.path);
  appendMember(input, "old_text", f.before[at]);
  input += key("new_text") + str(f.after[at]) + "}";
  // A fenced diff block with the removed and added line, each prefixed by its 1-based number:
  // index 49 gives -50: and +50:.
  const std::string result = "Edited " + f.path + "\n```diff\n-" + std::to_string(at + 1) + ": " + f.before[at] +
                             "\n+" + std::to_string(at + 1) + ": " + f.after[at] + "\n```";
  // output is an object holding query, result and success.
  const std::string output = "{" + key("query") + str("edit:" + f.path) + "," + key("result") + str(result) +
                             ",\"success\":true}";
  // The pre event carries input twice: as tool_call.input and as preToolUse.parameters.
  const std::string pre = head + "\"hookName\":\"tool_call\",\"iteration\":2,\"tool_call\":{\"id\":\"call_2\","
                          "\"name\":\"editor\"," + key("input") + input + "},\"preToolUse\":{\"toolName\":\"editor\"," +
                          key("parameters") + input + "}}";
  // The post event embeds output as an object under tool_result and again as a string under
  // postToolUse.result.
  const std::string post = head + "\"hookName\":\"tool_result\",\"iteration\":2,\"tool_result\":{\"id\":\"call_2\","
                           "\"name\":\"editor\"," + key("input") + input + "," + key("output") + output +
                           ",\"durationMs\":2,\"startedAt\":\"2026-12-17T20:53:28.702Z\",\"endedAt\":"
                           "\"2026-12-17T20:53:28.704Z\"},\"postToolUse\":{\"toolName\":\"editor\"," +
                           key("parameters") + input + "," + key("result") + str(output) +
                           ",\"success\":true,\"executionTimeMs\":2}}";
  return editEvents{pre, post};
}

std::optional<editEvents> codexEvents(const editCase& c) {
  // Codex CLI's apply_patch, its paths relative to cwd as the model writes
  // them (a measured pair on the small file and the two-file patch).
  if (c.name == "big") return std::nullopt;
  // Runs for every case except "big". The directory of the first file serves as cwd, and every
  // path is written relative to it.
  const std::string& first = c.files[0].path;
  const std::string cwd = first.substr(0, first.rfind('/'));
  std::string patch = "*** Begin Patch\n";
  for (const editedFile& f : c.files) {
    // rfind with position 0 can only match at the start, so this is a prefix test; any file
    // outside cwd gives nullopt.
    if (f.path.rfind(cwd + "/", 0) != 0) return std::nullopt;
    patch += "*** Update File: " + f.path.substr(cwd.size() + 1) + "\n";
    for (auto [from, to] : hunksOf(f)) {
      patch += "@@\n";
      for (const std::string& line : hunkLines(f, from, to)) patch += line + "\n";
    }
  }
  patch += "*** End Patch\n";
  // The response lists each updated file as M followed by its relative path.
  std::string response = "Exit code: 0\nWall time: 0.9 seconds\nOutput:\nSuccess. Updated the following files:\n";
  for (const editedFile& f : c.files) response += "M " + f.path.substr(cwd.size() + 1) + "\n";
  auto event = [&](std::string_view hook) {
    std::string out = "{";
    appendMember(out, "session_id", "01a285e1-eb44-7441-880d-9609637b78b9");
    appendMember(out, "turn_id", "01a285e1-ed27-7e73-9779-1a377cce1ba2");
    appendMember(out, "transcript_path",
                 "/home/dev/.codex/sessions/2026/12/17/"
                 "rollout-2026-12-17T21-21-45-01a285e1-eb44-7441-880d-9609637b78b9.jsonl");
    appendMember(out, "cwd", cwd);
    appendMember(out, "hook_event_name", hook);
    appendMember(out, "model", "gpt-5.5");
    appendMember(out, "permission_mode", "default");
    appendMember(out, "tool_name", "apply_patch");
    out += "\"tool_input\":{" + key("command") + str(patch) + "},";
    appendMember(out, "tool_use_id", "call_2");
    return out;
  };
  // Both events end with tool_target_is_remote; the post event adds the response as a JSON string.
  return editEvents{event("PreToolUse") + "\"tool_target_is_remote\":false}",
                    event("PostToolUse") + "\"tool_target_is_remote\":false," + key("tool_response") +
                        str(response) + "}"};
}

std::optional<editEvents> lettaEvents(const editCase& c) {
  // Letta Code's Edit: its own member names, the result a status and a JSON
  // text with the first changed line; the patch case is left to ApplyPatch,
  // which the agent offers only to some models.
  if (c.files.size() != 1) return std::nullopt;
  const editedFile& f = c.files[0];
  // Only the first change is reported.
  const size_t at = f.changed[0];
  auto event = [&](std::string_view name) {
    std::string out = "{";
    appendMember(out, "event_type", name);
    appendMember(out, "working_directory", kCwd);
    appendMember(out, "tool_name", "Edit");
    out += "\"tool_input\":{";
    appendMember(out, "file_path", f.path);
    appendMember(out, "old_string", f.before[at]);
    out += key("new_string") + str(f.after[at]) + "},";
    appendMember(out, "tool_call_id", "call_3");
    return out;
  };
  // agent_id is the last member and closes both objects.
  const std::string agent = key("agent_id") + str("agent-local-720d26aa-cf5f-4431-8c2c-04c5faa51fb3") + "}";
  // A JSON text naming the file and the 1-based start line, carried as a string inside
  // tool_result.
  const std::string output = "{\"message\":\"Successfully replaced 1 occurrence in " + f.path +
                             "\",\"replacements\":1,\"startLine\":" + std::to_string(at + 1) + "}";
  return editEvents{event("PreToolUse") + agent,
                    event("PostToolUse") + "\"tool_result\":{\"status\":\"success\"," + key("output") +
                        str(output) + "}," + agent};
}

std::optional<editEvents> commandcodeEvents(const editCase& c) {
  // Command Code's edit_file: its response the tool's words and the lines
  // around the change; no patch tool. Its pair is measured inside a turn
  // under way (scripts/bench.sh), as its turn begins at a tool event.
  if (c.files.size() != 1) return std::nullopt;
  const editedFile& f = c.files[0];
  const size_t at = f.changed[0];
  auto event = [&](std::string_view hook) {
    std::string out = "{";
    appendMember(out, "session_id", "704d8ef1-8bac-4fa1-9af9-01b1372fbe88");
    appendMember(out, "transcript_path",
                 "/home/dev/.commandcode/projects/home-dev-app/704d8ef1-8bac-4fa1-9af9-01b1372fbe88.jsonl");
    appendMember(out, "cwd", kCwd);
    appendMember(out, "hook_event_name", hook);
    appendMember(out, "permission_mode", "bypass");
    appendMember(out, "tool_use_id", "call_3");
    appendMember(out, "tool_name", "edit_file");
    appendMember(out, "tool_display_name", "EDIT");
    out += "\"tool_input\":{";
    appendMember(out, "file_path", f.path);
    appendMember(out, "old_string", f.before[at]);
    out += key("new_string") + str(f.after[at]) + "}";
    return out;
  };
  const size_t from = at >= 2 ? at - 2 : 0, to = std::min(at + 3, f.after.size());
  std::string response = "Edited " + f.path + " (1 replacement)\n\nSnippet (lines " + std::to_string(from + 1) + "-" +
                         std::to_string(to) + " of " + std::to_string(f.after.size()) + "):\n";
  // Each snippet line is its 1-based number, a tab and the after-text.
  for (size_t i = from; i < to; ++i) response += std::to_string(i + 1) + "\t" + f.after[i] + "\n";
  return editEvents{event("PreToolUse") + "}", event("PostToolUse") + "," + key("tool_response") + str(response) + "}"};
}

// One row per agent mode: the command that names it and its events.
constexpr std::pair<std::string_view, std::optional<editEvents> (*)(const editCase&)> kModes[] = {
    {"claude", claudeEvents},
    {"gemini", geminiEvents},
    {"copilot", copilotEvents},
    {"opencode", opencodeEvents},
    {"pi", piEvents},
    {"omp", ompEvents},
    {"droid", droidEvents},
    {"codex", codexEvents},
    {"cline", clineEvents},
    {"letta", lettaEvents},
    {"commandcode", commandcodeEvents},
};

}  // namespace

// Three cases. "small" has one change at index 49 of a 100-line module. "big" has two changes in
// the 1 MiB file, 100 lines in from each end. "patch" has one change in each of two modules, at 19
// and 79.
std::vector<editCase> editCases(const std::string& dir) {
  const std::vector<std::string> big = bigFile();
  return {
      {"small", {edited(dir + "/small.py", smallModule(1), {49})}},
      {"big", {edited(dir + "/big.txt", big, {100, big.size() - 100})}},
      {"patch", {edited(dir + "/a.py", smallModule(2), {19}), edited(dir + "/b.py", smallModule(3), {79})}},
  };
}

std::optional<editEvents> modeEvents(std::string_view mode, const editCase& c) {
  // Linear search by exact name. The first match's generator decides, and a nullopt from it means
  // the mode has no event for this case.
  for (const auto& [name, events] : kModes) {
    if (name == mode) return events(c);
  }
  // Unknown mode names also give nullopt.
  return std::nullopt;
}

std::vector<std::string_view> eventModes() {
  // Names come out in kModes order.
  std::vector<std::string_view> modes;
  for (const auto& mode : kModes) modes.push_back(mode.first);
  return modes;
}

}  // namespace bench
