/*
 * Decodes a Copilot CLI hook event and turns it into notices: lifecycle events go by
 * copilotEventCodes, and the tool events of Write and Edit become measured files, whether
 * tool_input names one path or is a patch's text. A subagent's events are shown in its parent's
 * session, with the agent id attached.
 */
#include "agents/copilot.h"

#include <string>

#include "agents/applypatch.h"
#include "agents/common.h"

namespace quarvo {

namespace {

constexpr json::field<copilotToolInput> kToolInputFields[] = {
    {"path", [](json::Reader& r, copilotToolInput& in) { r.text(in.Path); }},
};

constexpr json::field<copilotInput> kEventFields[] = {
    {"hook_event_name", [](json::Reader& r, copilotInput& in) { r.text(in.Event); }},
    {"session_id", [](json::Reader& r, copilotInput& in) { r.text(in.SessionID); }},
    {"agent_id", [](json::Reader& r, copilotInput& in) { r.text(in.AgentID); }},
    {"parent_agent_id", [](json::Reader& r, copilotInput& in) { r.text(in.ParentID); }},
    {"cwd", [](json::Reader& r, copilotInput& in) { r.text(in.Cwd); }},
    {"tool_name", [](json::Reader& r, copilotInput& in) { r.text(in.ToolName); }},
    {"tool_input",
     [](json::Reader& r, copilotInput& in) {
       // Anything but a string is bound as a record; a string is the patch, taken after a reset so
       // that no earlier path stays beside it.
       if (r.peek() != json::Kind::kString) return void(freshRecord(r, in.Input, kToolInputFields));
       in.Input = copilotToolInput{};
       r.text(in.Input.Patch);
     }},
};

}  // namespace

bool decodeCopilotInput(std::string_view doc, copilotInput& out) {
  return decodeRecord(doc, out, kEventFields);
}

notices translateCopilot(std::string_view input) {
  copilotInput in;
  if (!decodeCopilotInput(input, in) || in.SessionID.empty()) return {};
  // SubagentStop carries agent_id but is shown as the parent's own event, so it is not counted as
  // a subagent's.
  const bool subagent = !in.AgentID.empty() && in.Event != "SubagentStop";
  if (subagent && in.ParentID.empty()) return {};
  payload p = beginPayload(subagent ? in.ParentID : in.SessionID, in.AgentID, in.Cwd);

  if (const eventKind* k = kindOf(copilotEventCodes, in.Event)) {
    if (subagent) return {};
    return kindNotice(std::move(p), *k);
  }
  const eventKind* kind = kindOf(copilotToolEvents, in.Event);
  if (kind == nullptr) return {};
  std::vector<measuredFile> files;
  if (in.ToolName == "Write" || in.ToolName == "Edit") {
    // A non-empty patch names its files itself; otherwise the one path is measured, and only Write
    // gives it whole.
    if (!in.Input.Patch.empty()) {
      files = patchFiles(in.Input.Patch);
    } else {
      files.push_back({in.Input.Path.str(), in.ToolName == "Write", std::nullopt});
    }
  }
  return measuredNotices(p, *kind, std::move(files));
}

}  // namespace quarvo
