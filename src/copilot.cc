#include "copilot.h"

#include <string>

#include "applypatch.h"

namespace quarvo {

namespace {

struct toolPath {
  json::Str& path;
};
constexpr json::field<toolPath> kToolInputFields[] = {
    {"path", [](json::Reader& r, toolPath& t) { r.text(t.path); }},
};

constexpr json::field<copilotInput> kEventFields[] = {
    {"hook_event_name", [](json::Reader& r, copilotInput& in) { r.text(in.Event); }},
    {"session_id", [](json::Reader& r, copilotInput& in) { r.text(in.SessionID); }},
    {"agent_id", [](json::Reader& r, copilotInput& in) { r.text(in.AgentID); }},
    {"parent_agent_id", [](json::Reader& r, copilotInput& in) { r.text(in.ParentID); }},
    {"cwd", [](json::Reader& r, copilotInput& in) { r.text(in.Cwd); }},
    {"tool_name", [](json::Reader& r, copilotInput& in) { r.text(in.ToolName); }},
    // Each occurrence starts afresh: the last one wins.
    {"tool_input",
     [](json::Reader& r, copilotInput& in) {
       in.Path = json::Str();
       in.Patch = json::Str();
       if (r.peek() == json::Kind::kString) return r.text(in.Patch);
       toolPath t{in.Path};
       r.separately([&](json::Reader& r) { r.record(t, kToolInputFields); });
     }},
};

// The tool events: about to edit, edited, and an edit that failed.
constexpr std::pair<std::string_view, measureAction> kToolEvents[] = {
    {"PreToolUse", measureAction::kBefore},
    {"PostToolUse", measureAction::kAfter},
    {"PostToolUseFailure", measureAction::kDrop},
};

}  // namespace

bool decodeCopilotInput(std::string_view doc, copilotInput& out) {
  return json::decode(doc, out, [&](json::Reader& r) { r.record(out, kEventFields); });
}

translation buildCopilotPayload(std::string_view input) {
  copilotInput in;
  if (!decodeCopilotInput(input, in) || in.SessionID.empty()) return {};
  const bool subagent = !in.AgentID.empty() && in.Event != "SubagentStop";
  if (subagent && in.ParentID.empty()) return {};
  payload p = beginPayload(subagent ? in.ParentID : in.SessionID, in.AgentID, in.Cwd);

  for (const auto& [name, kind] : copilotEventCodes) {
    if (in.Event != name) continue;
    if (subagent) return {};
    p.E = kind.code;
    if (kind.countsTasks) p.B = 0;
    return {std::move(p), kind.action, std::nullopt};
  }
  const measureAction* measure = nullptr;
  for (const auto& [name, action] : kToolEvents) {
    if (in.Event == name) measure = &action;
  }
  if (measure == nullptr) return {};

  std::vector<measuredFile> files;
  if (in.ToolName == "Write" || in.ToolName == "Edit") {
    if (!in.Patch.empty()) {
      files = patchFiles(in.Patch);
    } else {
      files.push_back({in.Path.str(), in.ToolName == "Write", std::nullopt});
    }
  }
  // Only absolute paths name a file for certain.
  std::erase_if(files, [](const measuredFile& f) { return f.path.empty() || f.path[0] != '/'; });
  if (files.empty()) return {};
  switch (*measure) {
    case measureAction::kBefore:
      p.E = kPreEdit.code;
      break;
    case measureAction::kAfter:
      p.E = kEdit.code;
      break;
    default:
      break;  // nothing shown
  }
  translation t{std::move(p), baseAction::kNone, std::nullopt};
  t.measure = *measure;
  t.files = std::move(files);
  return t;
}

}  // namespace quarvo
