/*
 * Decodes a Gemini CLI hook event's JSON through field tables into a geminiInput, then turns it
 * into notices. An event named in geminiEventCodes gives its notice at once. An event in
 * geminiToolEvents gives a notice only for a listed file tool with an absolute file_path. For a
 * kKeep step whose tool response decoded, that notice also gets the change kind, the changed line
 * ranges from the unified diff and the baseline content job.
 */
#include "gemini.h"

#include <string>

#include "base.h"
#include "ranges.h"
#include "unidiff.h"

namespace quarvo {

namespace {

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
       // Any value but null marks the tool as failed, even false or an empty string.
       in.ToolFailed = r.peek() != json::Kind::kNull;
       r.skip();
     }},
};

// Holds a reference, so the tool_input record writes its path straight into geminiInput's
// FilePath.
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
       // Cleared first, so a later tool_input without file_path keeps no path from an earlier one.
       in.FilePath = json::Str();
       filePath f{in.FilePath};
       r.separately([&](json::Reader& r) { r.record(f, kToolInputFields); });
     }},
    {"tool_response",
     [](json::Reader& r, geminiInput& in) {
       in.Display = geminiDisplay{};
       in.ToolFailed = false;
       // ResponseOK is false when the response did not decode; buildGeminiPayload then still
       // returns the notice, but with no kind, ranges or baseline.
       in.ResponseOK = r.separately([&](json::Reader& r) { r.record(in, kToolResponseFields); });
     }},
};

bool fileTool(const json::Str& name) {
  for (std::string_view tool : geminiFileTools) {
    if (name == tool) return true;
  }
  return false;
}

}  // namespace

bool decodeGeminiInput(std::string_view doc, geminiInput& out) {
  return json::decode(doc, out, [&](json::Reader& r) { r.record(out, kEventFields); });
}

notices buildGeminiPayload(std::string_view input) {
  geminiInput in;
  // An event without a session yields no notice at all.
  if (!decodeGeminiInput(input, in) || in.SessionID.empty()) return {};
  payload p = beginPayload(in.SessionID, json::Str(), in.Cwd);
  // Events that need no file are matched before the tool table is tried.
  if (const eventKind* k = kindOf(geminiEventCodes, in.Event)) return kindNotice(std::move(p), *k);
  const eventKind* kind = kindOf(geminiToolEvents, in.Event);
  if (kind == nullptr || !fileTool(in.ToolName)) return {};
  if (in.FilePath.front() != '/') return {};  // empty or relative
  p.F = in.FilePath.str();
  // Only the kKeep (after-edit) step is dropped on failure; the step before the edit still yields
  // its notice.
  if (kind->step == storeStep::kKeep && in.ToolFailed) return {};  // a tool that failed changed nothing
  notices out = kindNotice(std::move(p), *kind);
  if (kind->step != storeStep::kKeep || !in.ResponseOK) return out;
  notice& n = out.back();
  const geminiDisplay& d = in.Display;

  // Only write_file sets "k", and only when isNewFile is present: true gives create, false gives
  // update.
  if (in.ToolName == "write_file" && d.IsNewFile) n.p.K = *d.IsNewFile ? "create" : "update";
  if (d.FileDiff) {
    if (std::optional<std::vector<hunk>> hunks = diffHunks(*d.FileDiff)) n.p.R = changedRanges(*hunks);
  }
  // True only when isNewFile is present and true, giving an absent baseline; a null or non-text
  // original leaves the notice with no job.
  if (d.IsNewFile == true) {
    n.job = baseJob{std::string(kHeadAbsent), {}};
  } else if (d.OriginalKind == original::kText) {
    n.job = contentJob(d.OriginalContent);
  }
  return out;
}

}  // namespace quarvo
