/*
 * Decodes a Qwen Code hook event, together with its tool input and tool response, in one pass and
 * turns it into notices. Lifecycle events carry the count of running background tasks. Tool events
 * for write_file and edit are shown only for an absolute path. When the tool event's step is kKeep
 * and the response decoded cleanly, the notice is filled in from returnDisplay: whether the file
 * was created or updated, the changed line ranges, and a baseline built from the previous content.
 */
#include "agents/qwen.h"

#include <string>
#include <vector>

#include "agents/common.h"
#include "ranges.h"

namespace quarvo {

namespace {

// originalContent is read as a kind (text, null or missing) plus its text, because a null member
// and a missing one are told apart below.
constexpr json::field<qwenResponse> kDisplayFields[] = {
    {"fileDiff", [](json::Reader& r, qwenResponse& out) { r.optText(out.FileDiff); }},
    {"originalContent",
     [](json::Reader& r, qwenResponse& out) { readOriginal(r, out.OriginalKind, out.OriginalContent); }},
};

constexpr json::field<qwenResponse> kToolResponseFields[] = {
    {"returnDisplay", [](json::Reader& r, qwenResponse& out) { r.record(out, kDisplayFields); }},
};

constexpr json::field<qwenToolInput> kToolInputFields[] = {
    {"file_path", [](json::Reader& r, qwenToolInput& in) { r.text(in.FilePath); }},
    {"content", [](json::Reader& r, qwenToolInput& in) { r.optText(in.Content); }},
};

constexpr json::field<qwenInput> kEventFields[] = {
    {"hook_event_name", [](json::Reader& r, qwenInput& in) { r.text(in.Event); }},
    {"session_id", [](json::Reader& r, qwenInput& in) { r.text(in.SessionID); }},
    {"agent_id", [](json::Reader& r, qwenInput& in) { r.text(in.AgentID); }},
    {"cwd", [](json::Reader& r, qwenInput& in) { r.text(in.Cwd); }},
    {"prompt", [](json::Reader& r, qwenInput& in) { r.text(in.Prompt); }},
    {"submitted_prompt",
     [](json::Reader& r, qwenInput& in) {
       // Only presence counts: any non-null value sets Submitted, and skip consumes the value
       // whatever its type.
       in.Submitted = r.peek() != json::Kind::kNull;
       r.skip();
     }},
    {"tool_name", [](json::Reader& r, qwenInput& in) { r.text(in.ToolName); }},
    {"tool_input", [](json::Reader& r, qwenInput& in) { freshRecord(r, in.Input, kToolInputFields); }},
    {"tool_response",
     [](json::Reader& r, qwenInput& in) {
       // When tool_response is missing or did not decode cleanly, the tool notice gets none of the
       // response's details.
       in.ResponseOK = freshRecord(r, in.Response, kToolResponseFields);
     }},
    {"background_tasks", [](json::Reader& r, qwenInput& in) { in.RunningTasks = runningTasks(r); }},
};

}  // namespace

bool decodeQwenInput(std::string_view doc, qwenInput& out) {
  return decodeRecord(doc, out, kEventFields);
}

notices translateQwen(std::string_view input) {
  qwenInput in;
  if (!decodeQwenInput(input, in) || in.SessionID.empty()) return {};
  payload p = beginPayload(in.SessionID, in.AgentID, in.Cwd);
  if (const eventKind* k = kindOf(qwenEventCodes, in.Event)) {
    // Before each further model request of a turn: not a prompt.
    if (in.Event == "UserPromptSubmit" && in.Prompt.empty() && !in.Submitted) return {};
    // Only the lifecycle notices carry the running background-task count.
    return kindNotice(std::move(p), *k, in.RunningTasks);
  }
  const eventKind* kind = kindOf(qwenToolEvents, in.Event);
  if (kind == nullptr || listedName(in.ToolName, qwenFileTools).empty()) return {};
  const json::Str& path = in.Input.FilePath;
  if (path.front() != '/') return {};  // empty or relative
  p.F = path.str();
  notices out = kindNotice(std::move(p), *kind);
  // Only the kKeep step with a cleanly decoded response is filled in; otherwise the plain notice
  // goes out as made.
  if (kind->step != storeStep::kKeep || !in.ResponseOK) return out;
  notice& n = out.back();
  const qwenResponse& resp = in.Response;

  // No previous text: the tool made the file (Qwen Code says so in no other
  // member; an empty file that was there reads the same).
  const bool text = resp.OriginalKind == original::kText;
  // A missing originalContent (kMissing) counts as neither text nor created, so K keeps whatever
  // kindNotice gave it, even for write_file.
  const bool created = (text && resp.OriginalContent.empty()) || resp.OriginalKind == original::kNull;
  if (in.ToolName == "write_file" && (text || created)) n.p.K = created ? "create" : "update";
  if (created && in.ToolName == "write_file" && in.Input.Content) {
    n.p.R = {rangePair{1, countLines(*in.Input.Content)}};
  } else if (std::optional<std::vector<rangePair>> ranges = diffRanges(resp.FileDiff)) {
    n.p.R = std::move(*ranges);
  }
  // The baseline is built from the previous content's kind and text, or from the file having been
  // created.
  n.job = editBaseline(created, resp.OriginalKind, resp.OriginalContent);
  return out;
}

}  // namespace quarvo
