/*
 * Turns a Gemini CLI hook event into notices: lifecycle events go by geminiEventCodes, and
 * BeforeTool and AfterTool of write_file and replace become an edit of one absolute file. The
 * tool's response, decoded in the same pass, adds to the after-edit notice the kind of write, the
 * changed ranges from the diff and a baseline from the original content.
 */
#include "agents/gemini.h"

#include <string>

#include "agents/common.h"

namespace quarvo {

namespace {

constexpr json::field<geminiDisplay> kDisplayFields[] = {
    {"fileDiff", [](json::Reader& r, geminiDisplay& d) { r.optText(d.FileDiff); }},
    {"originalContent",
     [](json::Reader& r, geminiDisplay& d) { readOriginal(r, d.OriginalKind, d.OriginalContent); }},
    {"isNewFile", [](json::Reader& r, geminiDisplay& d) { r.optBoolean(d.IsNewFile); }},
};

constexpr json::field<geminiResponse> kToolResponseFields[] = {
    {"returnDisplay", [](json::Reader& r, geminiResponse& out) { r.record(out.Display, kDisplayFields); }},
    {"error",
     [](json::Reader& r, geminiResponse& out) {
       // Any error value but null, even an empty object or false, marks the tool as failed; the
       // value itself is skipped.
       out.Failed = r.peek() != json::Kind::kNull;
       r.skip();
     }},
};

constexpr json::field<geminiToolInput> kToolInputFields[] = {
    {"file_path", [](json::Reader& r, geminiToolInput& in) { r.text(in.FilePath); }},
};

constexpr json::field<geminiInput> kEventFields[] = {
    {"hook_event_name", [](json::Reader& r, geminiInput& in) { r.text(in.Event); }},
    {"session_id", [](json::Reader& r, geminiInput& in) { r.text(in.SessionID); }},
    {"cwd", [](json::Reader& r, geminiInput& in) { r.text(in.Cwd); }},
    {"tool_name", [](json::Reader& r, geminiInput& in) { r.text(in.ToolName); }},
    {"tool_input", [](json::Reader& r, geminiInput& in) { freshRecord(r, in.Input, kToolInputFields); }},
    {"tool_response",
     [](json::Reader& r, geminiInput& in) {
       // ResponseOK records whether the response decoded without a type error, so a malformed
       // response leaves the event usable but adds no snapshot record.
       in.ResponseOK = freshRecord(r, in.Response, kToolResponseFields);
     }},
};

}  // namespace

bool decodeGeminiInput(std::string_view doc, geminiInput& out) {
  return decodeRecord(doc, out, kEventFields);
}

notices translateGemini(std::string_view input) {
  geminiInput in;
  if (!decodeGeminiInput(input, in) || in.SessionID.empty()) return {};
  payload p = beginPayload(in.SessionID, json::Str(), in.Cwd);
  if (const eventKind* k = kindOf(geminiEventCodes, in.Event)) return kindNotice(std::move(p), *k);
  const eventKind* kind = kindOf(geminiToolEvents, in.Event);
  if (kind == nullptr || listedName(in.ToolName, geminiFileTools).empty()) return {};
  const json::Str& path = in.Input.FilePath;
  if (path.front() != '/') return {};  // empty or relative
  p.F = path.str();
  if (kind->step == storeStep::kKeep && in.Response.Failed) return {};  // a tool that failed changed nothing
  notices out = kindNotice(std::move(p), *kind);
  // Only the after-edit step (kKeep) with a cleanly decoded response goes on to fill the snapshot
  // record; BeforeTool keeps the bare notice.
  if (kind->step != storeStep::kKeep || !in.ResponseOK) return out;
  notice& n = out.back();
  const geminiDisplay& d = in.Response.Display;

  if (in.ToolName == "write_file" && d.IsNewFile) n.p.K = *d.IsNewFile ? "create" : "update";
  if (std::optional<std::vector<rangePair>> ranges = diffRanges(d.FileDiff)) n.p.R = std::move(*ranges);
  // isNewFile true makes the baseline the absent head; a missing isNewFile counts as not new.
  n.job = editBaseline(d.IsNewFile == true, d.OriginalKind, d.OriginalContent);
  return out;
}

}  // namespace quarvo
