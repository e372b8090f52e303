/*
 * Turns the JSON of a Copilot hook event into notices. Field tables decode the event into
 * copilotInput, and tool_input is either a patch string or an object whose path is read.
 * buildCopilotPayload drops events without a session and files subagent events under the parent
 * session. Lifecycle codes become kind notices, and Write or Edit tool events are measured per
 * file.
 */
#include "copilot.h"

#include <string>

#include "applypatch.h"

namespace quarvo {

namespace {

struct toolPath {
  // A reference to the input's Path, so the nested record writes straight into copilotInput.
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
       // A string tool_input is patch text. Both fields were cleared first, so only one of them is
       // ever set.
       if (r.peek() == json::Kind::kString) return r.text(in.Patch);
       toolPath t{in.Path};
       r.separately([&](json::Reader& r) { r.record(t, kToolInputFields); });
     }},
};

}  // namespace

bool decodeCopilotInput(std::string_view doc, copilotInput& out) {
  return json::decode(doc, out, [&](json::Reader& r) { r.record(out, kEventFields); });
}

notices buildCopilotPayload(std::string_view input) {
  copilotInput in;
  if (!decodeCopilotInput(input, in) || in.SessionID.empty()) return {};
  // SubagentStop carries an agent id but counts as an event of the session itself, not of the
  // subagent.
  const bool subagent = !in.AgentID.empty() && in.Event != "SubagentStop";
  // A subagent event without a parent id cannot be attributed, so it yields nothing.
  if (subagent && in.ParentID.empty()) return {};
  payload p = beginPayload(subagent ? in.ParentID : in.SessionID, in.AgentID, in.Cwd);

  if (const eventKind* k = kindOf(copilotEventCodes, in.Event)) {
    // Lifecycle codes from a subagent produce no notice.
    if (subagent) return {};
    return kindNotice(std::move(p), *k);
  }
  const eventKind* kind = kindOf(copilotToolEvents, in.Event);
  if (kind == nullptr) return {};
  std::vector<measuredFile> files;
  if (in.ToolName == "Write" || in.ToolName == "Edit") {
    // A patch takes precedence over a path. With a path alone, the second field of measuredFile is
    // true only for Write. Other tools pass an empty file list.
    if (!in.Patch.empty()) {
      files = patchFiles(in.Patch);
    } else {
      files.push_back({in.Path.str(), in.ToolName == "Write", std::nullopt});
    }
  }
  return measuredNotices(p, *kind, std::move(files));
}

}  // namespace quarvo
