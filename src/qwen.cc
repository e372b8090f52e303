#include "qwen.h"

#include <string>
#include <vector>

#include "base.h"
#include "ranges.h"
#include "unidiff.h"

namespace quarvo {

namespace {

// One element of the background-task list; only its status is read.
struct task {
  json::Str Status;
};

constexpr json::field<task> kTaskFields[] = {
    {"status", [](json::Reader& r, task& t) { r.text(t.Status); }},
};

// Number of tasks whose status is exactly "running" in the list at the
// cursor; 0 when the list does not decode.
int64_t runningTasks(json::Reader& r) {
  std::vector<task> tasks;
  const bool ok = r.separately([&](json::Reader& r) {
    r.list(tasks, [&](task& t) { r.record(t, kTaskFields); });
  });
  if (!ok) return 0;
  int64_t running = 0;
  for (const task& t : tasks) {
    if (t.Status == "running") ++running;
  }
  return running;
}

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
       in.ResponseOK = r.separately([&](json::Reader& r) { r.record(in, kToolResponseFields); });
     }},
    {"background_tasks", [](json::Reader& r, qwenInput& in) { in.RunningTasks = runningTasks(r); }},
};

// Qwen Code's tool events for its file tools; a failed edit (PostToolUseFailure)
// changed nothing and gives nothing.
constexpr std::pair<std::string_view, eventKind> kToolEvents[] = {
    {"PreToolUse", kPreEdit},
    {"PostToolUse", kEdit},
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

translation buildQwenPayload(std::string_view input) {
  qwenInput in;
  if (!decodeQwenInput(input, in) || in.SessionID.empty()) return {};
  payload p = beginPayload(in.SessionID, in.AgentID, in.Cwd);

  for (const auto& [name, kind] : qwenEventCodes) {
    if (in.Event != name) continue;
    // Before each further model request of a turn: not a prompt.
    if (name == "UserPromptSubmit" && in.Prompt.empty() && !in.Submitted) return {};
    p.E = kind.code;
    if (kind.countsTasks) p.B = in.RunningTasks;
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
  if (kind->action != baseAction::kStore || !in.ResponseOK) {
    return {std::move(p), kind->action, std::nullopt};
  }

  // No previous text: the tool made the file (Qwen Code says so in no other
  // member; an empty file that was there reads the same).
  const bool text = in.OriginalKind == original::kText;
  const bool created = (text && in.OriginalContent.empty()) || in.OriginalKind == original::kNull;
  if (in.ToolName == "write_file" && (text || created)) p.K = created ? "create" : "update";
  if (created && in.ToolName == "write_file" && in.Content) {
    p.R = {rangePair{1, countLines(*in.Content)}};
  } else if (in.FileDiff) {
    if (std::optional<std::vector<hunk>> hunks = diffHunks(*in.FileDiff)) p.R = changedRanges(*hunks);
  }

  std::optional<baseJob> job;
  if (created) {
    job = baseJob{std::string(kHeadAbsent), {}};
  } else if (text) {
    job = contentJob(in.OriginalContent);
  }
  return {std::move(p), kind->action, std::move(job)};
}

}  // namespace quarvo
