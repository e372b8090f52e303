#include "gemini.h"

#include <cstring>
#include <string>

#include "base.h"

namespace quarvo {

namespace {

// Bytes of a hunk header kept for parsing: "@@ -a,b +c,d @@" with four 19-digit
// numbers is 87 bytes; whatever follows the closing "@@" is not needed.
constexpr size_t kMaxHeader = 128;

constexpr json::field<geminiDisplay> kDisplayFields[] = {
    {"fileDiff", [](json::Reader& r, geminiDisplay& d) { r.optText(d.FileDiff); }},
    {"originalContent",
     [](json::Reader& r, geminiDisplay& d) { readOriginal(r, d.OriginalKind, d.OriginalContent); }},
    {"isNewFile", [](json::Reader& r, geminiDisplay& d) { r.optBoolean(d.IsNewFile); }},
};

constexpr json::field<geminiInput> kToolResponseFields[] = {
    {"returnDisplay", [](json::Reader& r, geminiInput& in) { r.record(in.Display, kDisplayFields); }},
    {"error",
     [](json::Reader& r, geminiInput& in) {
       in.ToolFailed = r.peek() != json::Kind::kNull;
       r.skip();
     }},
};

struct filePath {
  json::Str& path;
};
constexpr json::field<filePath> kToolInputFields[] = {
    {"file_path", [](json::Reader& r, filePath& f) { r.text(f.path); }},
};

constexpr json::field<geminiInput> kEventFields[] = {
    {"hook_event_name", [](json::Reader& r, geminiInput& in) { r.text(in.Event); }},
    {"session_id", [](json::Reader& r, geminiInput& in) { r.text(in.SessionID); }},
    {"cwd", [](json::Reader& r, geminiInput& in) { r.text(in.Cwd); }},
    {"tool_name", [](json::Reader& r, geminiInput& in) { r.text(in.ToolName); }},
    // Each occurrence of a tool member starts afresh: the last one wins.
    {"tool_input",
     [](json::Reader& r, geminiInput& in) {
       in.FilePath = json::Str();
       filePath f{in.FilePath};
       r.separately([&](json::Reader& r) { r.record(f, kToolInputFields); });
     }},
    {"tool_response",
     [](json::Reader& r, geminiInput& in) {
       in.Display = geminiDisplay{};
       in.ToolFailed = false;
       in.ResponseOK = r.separately([&](json::Reader& r) { r.record(in, kToolResponseFields); });
     }},
};

// Gemini CLI's tool events, which report file edits.
constexpr std::pair<std::string_view, eventKind> kToolEvents[] = {
    {"BeforeTool", kPreEdit},
    {"AfterTool", kEdit},
};

bool fileTool(const json::Str& name) {
  for (std::string_view tool : geminiFileTools) {
    if (name == tool) return true;
  }
  return false;
}

// Reads a decimal number of at least one digit at s[*i] into *value; false
// when there is none or it passes the signed 64-bit range.
bool number(std::string_view s, size_t* i, int64_t* value) {
  const size_t start = *i;
  int64_t v = 0;
  while (*i < s.size() && s[*i] >= '0' && s[*i] <= '9') {
    if (__builtin_mul_overflow(v, int64_t{10}, &v) || __builtin_add_overflow(v, s[*i] - '0', &v))
      return false;
    ++*i;
  }
  *value = v;
  return *i > start;
}

// "N" or "N,M" at s[*i]; the start N in *start.
bool lineRange(std::string_view s, size_t* i, int64_t* start) {
  if (!number(s, i, start)) return false;
  if (*i < s.size() && s[*i] == ',') {
    ++*i;
    int64_t count;
    return number(s, i, &count);
  }
  return true;
}

bool literal(std::string_view s, size_t* i, std::string_view text) {
  if (s.substr(*i, text.size()) != text) return false;
  *i += text.size();
  return true;
}

// The new file's start line c of a hunk header "@@ -a[,b] +c[,d] @@...", or
// nothing when `line` is not one.
std::optional<int64_t> hunkStart(std::string_view line) {
  size_t i = 0;
  int64_t oldStart, newStart;
  if (literal(line, &i, "@@ -") && lineRange(line, &i, &oldStart) && literal(line, &i, " +") &&
      lineRange(line, &i, &newStart) && literal(line, &i, " @@"))
    return newStart;
  return std::nullopt;
}

// Splits a diff into lines as its decoded pieces come, keeping the first byte
// of each line and the whole of lines that begin with "@".
class diffReader {
 public:
  void feed(std::string_view piece) {
    size_t i = 0;
    while (i < piece.size() && !bad_) {
      if (inAt_) {
        const void* lf = std::memchr(piece.data() + i, '\n', piece.size() - i);
        const size_t end = lf ? size_t(static_cast<const char*>(lf) - piece.data()) : piece.size();
        atLine_.append(piece.data() + i, std::min(end - i, kMaxHeader - atLine_.size()));
        if (!lf) return;
        endAtLine();
        i = end + 1;
        continue;
      }
      if (lineStart_) {
        const unsigned char c = piece[i];
        lineStart_ = false;
        if (c == '@') {
          inAt_ = true;
          atLine_.clear();
          continue;
        }
        mark(c == '\n' ? 0 : c);
      }
      const void* lf = std::memchr(piece.data() + i, '\n', piece.size() - i);
      if (!lf) return;
      i = size_t(static_cast<const char*>(lf) - piece.data()) + 1;
      lineStart_ = true;
    }
  }

  std::optional<std::vector<hunk>> finish() {
    if (inAt_) endAtLine();  // a last line without a line feed
    if (bad_) return std::nullopt;
    return std::move(hunks_);
  }

 private:
  void mark(unsigned char marker) {
    if (!hunks_.empty()) hunks_.back().Lines.push_back(marker);
  }

  void endAtLine() {
    inAt_ = false;
    lineStart_ = true;
    if (atLine_.size() < 2 || atLine_[1] != '@') return mark('@');  // "@..." is no header
    std::optional<int64_t> start = hunkStart(atLine_);
    if (!start) {
      bad_ = true;
      return;
    }
    hunks_.emplace_back();
    hunks_.back().NewStart = *start;
  }

  std::vector<hunk> hunks_;
  std::string atLine_;
  bool lineStart_ = true;
  bool inAt_ = false;
  bool bad_ = false;
};

}  // namespace

bool decodeGeminiInput(std::string_view doc, geminiInput& out) {
  return json::decode(doc, out, [&](json::Reader& r) { r.record(out, kEventFields); });
}

translation buildGeminiPayload(std::string_view input) {
  geminiInput in;
  if (!decodeGeminiInput(input, in) || in.SessionID.empty()) return {};
  payload p = beginPayload(in.SessionID, json::Str(), in.Cwd);

  for (const auto& [name, kind] : geminiEventCodes) {
    if (in.Event != name) continue;
    p.E = kind.code;
    if (kind.countsTasks) p.B = 0;
    return {std::move(p), kind.action, std::nullopt};
  }
  const eventKind* kind = nullptr;
  for (const auto& [name, k] : kToolEvents) {
    if (in.Event == name) kind = &k;
  }
  if (kind == nullptr || !fileTool(in.ToolName)) return {};
  if (in.FilePath.front() != '/') return {};  // empty or relative
  p.F = in.FilePath.str();
  p.E = kind->code;
  if (kind->action != baseAction::kStore) return {std::move(p), kind->action, std::nullopt};

  if (in.ToolFailed) return {};  // a tool that failed changed nothing
  if (!in.ResponseOK) return {std::move(p), kind->action, std::nullopt};
  const geminiDisplay& d = in.Display;

  if (in.ToolName == "write_file" && d.IsNewFile) p.K = *d.IsNewFile ? "create" : "update";
  if (d.FileDiff) {
    if (std::optional<std::vector<hunk>> hunks = diffHunks(*d.FileDiff)) p.R = changedRanges(*hunks);
  }

  std::optional<baseJob> job;
  if (d.IsNewFile == true) {
    job = baseJob{std::string(kHeadAbsent), {}};
  } else if (d.OriginalKind == original::kText) {
    job = contentJob(d.OriginalContent);
  }
  return {std::move(p), kind->action, std::move(job)};
}

std::optional<std::vector<hunk>> diffHunks(const json::Str& diff) {
  diffReader reader;
  diff.forEachPiece([&](std::string_view piece) { reader.feed(piece); });
  return reader.finish();
}

}  // namespace quarvo
