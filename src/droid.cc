/*
 * Turns one Droid hook event, given as JSON, into a translation holding the payload to send.
 * decodeDroidInput fills a droidInput through two field tables, the nested one reading only the
 * file path inside "tool_input". buildDroidPayload then looks up the event name in droidEventCodes
 * first. Failing that, it accepts only PreToolUse or PostToolUse from the Create or Edit tool,
 * which becomes a before or after edit measurement of that one file.
 */
#include "droid.h"

#include <string>
#include <vector>

namespace quarvo {

namespace {

constexpr json::field<droidInput> kToolInputFields[] = {
    {"file_path", [](json::Reader& r, droidInput& in) { r.text(in.FilePath); }},
};

constexpr json::field<droidInput> kEventFields[] = {
    {"hook_event_name", [](json::Reader& r, droidInput& in) { r.text(in.Event); }},
    {"session_id", [](json::Reader& r, droidInput& in) { r.text(in.SessionID); }},
    {"agent_id", [](json::Reader& r, droidInput& in) { r.text(in.AgentID); }},
    {"cwd", [](json::Reader& r, droidInput& in) { r.text(in.Cwd); }},
    {"tool_name", [](json::Reader& r, droidInput& in) { r.text(in.ToolName); }},
    // Each occurrence starts afresh: the last one wins.
    {"tool_input",
     [](json::Reader& r, droidInput& in) {
       in.FilePath = json::Str();
       r.separately([&](json::Reader& r) { r.record(in, kToolInputFields); });
     }},
};

// The tool events: about to edit, and edited.
constexpr std::pair<std::string_view, measureAction> kToolEvents[] = {
    {"PreToolUse", measureAction::kBefore},
    {"PostToolUse", measureAction::kAfter},
};

}  // namespace

bool decodeDroidInput(std::string_view doc, droidInput& out) {
  return json::decode(doc, out, [&](json::Reader& r) { r.record(out, kEventFields); });
}

translation buildDroidPayload(std::string_view input) {
  droidInput in;
  // A missing session id, like a decode failure, yields an empty translation, so nothing is sent.
  if (!decodeDroidInput(input, in) || in.SessionID.empty()) return {};
  payload p = beginPayload(in.SessionID, in.AgentID, in.Cwd);

  for (const auto& [name, kind] : droidEventCodes) {
    if (in.Event != name) continue;
    p.E = kind.code;
    if (kind.countsTasks) p.B = 0;
    return {std::move(p), kind.action, std::nullopt};
  }
  // Stays null for any name outside kToolEvents, which ends the run with an empty translation.
  const measureAction* measure = nullptr;
  for (const auto& [name, action] : kToolEvents) {
    if (in.Event == name) measure = &action;
  }
  if (measure == nullptr) return {};
  // Create marks the file as new in the entry pushed below; any other tool but Edit is dropped.
  const bool create = in.ToolName == "Create";
  if (!create && in.ToolName != "Edit") return {};
  if (in.FilePath.front() != '/') return {};  // empty or relative
  p.E = *measure == measureAction::kBefore ? kPreEdit.code : kEdit.code;
  translation t{std::move(p), baseAction::kNone, std::nullopt};
  // The measurement kind goes in its own member and not in the action, which stays kNone.
  t.measure = *measure;
  t.files.push_back({in.FilePath.str(), create, std::nullopt});
  return t;
}

}  // namespace quarvo
