/*
 * Decodes a Qwen Code hook event in one pass through nested member tables: the event, its
 * tool_input, and tool_response down to returnDisplay, all filling one qwenInput. Lifecycle events
 * become a notice through qwenEventCodes. Tool events on a file tool with an absolute path become
 * a notice too. For the step that keeps a snapshot, the notice also gets the change kind, the
 * changed ranges and a baseline record, all read from the previous content and the diff.
 */
#include "qwen.h"

#include <string>
#include <vector>

#include "base.h"
#include "ranges.h"
#include "unidiff.h"

namespace quarvo {

namespace {

// Both members of returnDisplay land in the same qwenInput as the event's own members;
// readOriginal records whether originalContent is missing, null, text or something else.
constexpr json::field<qwenInput> kDisplayFields[] = {
    {"fileDiff", [](json::Reader& r, qwenInput& in) { r.optText(in.FileDiff); }},
    {"originalContent",
     [](json::Reader& r, qwenInput& in) { readOriginal(r, in.OriginalKind, in.OriginalContent); }},
};

constexpr json::field<qwenInput> kToolResponseFields[] = {
    {"returnDisplay", [](json::Reader& r, qwenInput& in) { r.record(in, kDisplayFields); }},
};

constexpr json::field<qwenInput> kToolInputFields[] = {
    {"file_path", [](json::Reader& r, qwenInput& in) { r.text(in.FilePath); }},
    {"content", [](json::Reader& r, qwenInput& in) { r.optText(in.Content); }},
};

constexpr json::field<qwenInput> kEventFields[] = {
    {"hook_event_name", [](json::Reader& r, qwenInput& in) { r.text(in.Event); }},
    {"session_id", [](json::Reader& r, qwenInput& in) { r.text(in.SessionID); }},
    {"agent_id", [](json::Reader& r, qwenInput& in) { r.text(in.AgentID); }},
    {"cwd", [](json::Reader& r, qwenInput& in) { r.text(in.Cwd); }},
    {"prompt", [](json::Reader& r, qwenInput& in) { r.text(in.Prompt); }},
    {"submitted_prompt",
     [](json::Reader& r, qwenInput& in) {
       // Any value but null, of whatever type, counts as a submitted prompt; the value itself is
       // skipped.
       in.Submitted = r.peek() != json::Kind::kNull;
       r.skip();
     }},
    {"tool_name", [](json::Reader& r, qwenInput& in) { r.text(in.ToolName); }},
    // Each occurrence of a tool member starts afresh: the last one wins.
    {"tool_input",
     [](json::Reader& r, qwenInput& in) {
       in.FilePath = json::Str();
       in.Content.reset();
       r.separately([&](json::Reader& r) { r.record(in, kToolInputFields); });
     }},
    {"tool_response",
     [](json::Reader& r, qwenInput& in) {
       in.FileDiff.reset();
       in.OriginalKind = original::kMissing;
       in.OriginalContent = json::Str();
       // Whether the response decoded is kept, since only a decoded response may supply the kind,
       // ranges and baseline below.
       in.ResponseOK = r.separately([&](json::Reader& r) { r.record(in, kToolResponseFields); });
     }},
    {"background_tasks", [](json::Reader& r, qwenInput& in) { in.RunningTasks = runningTasks(r); }},
};

bool fileTool(const json::Str& name) {
  for (std::string_view tool : qwenFileTools) {
    if (name == tool) return true;
  }
  return false;
}

}  // namespace

bool decodeQwenInput(std::string_view doc, qwenInput& out) {
  return json::decode(doc, out, [&](json::Reader& r) { r.record(out, kEventFields); });
}

notices buildQwenPayload(std::string_view input) {
  qwenInput in;
  if (!decodeQwenInput(input, in) || in.SessionID.empty()) return {};
  payload p = beginPayload(in.SessionID, in.AgentID, in.Cwd);
  if (const eventKind* k = kindOf(qwenEventCodes, in.Event)) {
    // Before each further model request of a turn: not a prompt.
    if (in.Event == "UserPromptSubmit" && in.Prompt.empty() && !in.Submitted) return {};
    return kindNotice(std::move(p), *k, in.RunningTasks);
  }
  const eventKind* kind = kindOf(qwenToolEvents, in.Event);
  if (kind == nullptr || !fileTool(in.ToolName)) return {};
  if (in.FilePath.front() != '/') return {};  // empty or relative
  p.F = in.FilePath.str();
  notices out = kindNotice(std::move(p), *kind);
  // Any other step, or a response that failed to decode, leaves the single notice without change
  // details.
  if (kind->step != storeStep::kKeep || !in.ResponseOK) return out;
  notice& n = out.back();

  // No previous text: the tool made the file (Qwen Code says so in no other
  // member; an empty file that was there reads the same).
  const bool text = in.OriginalKind == original::kText;
  // Previous text "" or a null originalContent counts as created. Other text counts as an update.
  // A missing or non-text originalContent sets no kind and no baseline, and leaves only the diff
  // for ranges.
  const bool created = (text && in.OriginalContent.empty()) || in.OriginalKind == original::kNull;
  if (in.ToolName == "write_file" && (text || created)) n.p.K = created ? "create" : "update";
  // A created file's range is counted from the written content: content "a\nb" has one line feed
  // plus an unterminated last line, so the run is {1, 2}.
  if (created && in.ToolName == "write_file" && in.Content) {
    n.p.R = {rangePair{1, countLines(*in.Content)}};
  } else if (in.FileDiff) {
    // A fileDiff that diffHunks cannot parse leaves p.R unset rather than empty.
    if (std::optional<std::vector<hunk>> hunks = diffHunks(*in.FileDiff)) n.p.R = changedRanges(*hunks);
  }
  if (created) {
    // A created file's baseline is the kHeadAbsent record with no content.
    n.job = baseJob{std::string(kHeadAbsent), {}};
  } else if (text) {
    n.job = contentJob(in.OriginalContent);
  }
  return out;
}

}  // namespace quarvo
