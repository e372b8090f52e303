/*
 * Decodes a Droid hook event into notices, keyed by session and agent id: lifecycle events go by
 * droidEventCodes, and PreToolUse and PostToolUse of Create and Edit become one measured file
 * each.
 */
#include "agents/droid.h"

#include <string>
#include <vector>

#include "agents/common.h"

namespace quarvo {

namespace {

constexpr json::field<droidToolInput> kToolInputFields[] = {
    {"file_path", [](json::Reader& r, droidToolInput& in) { r.text(in.FilePath); }},
};

constexpr json::field<droidInput> kEventFields[] = {
    {"hook_event_name", [](json::Reader& r, droidInput& in) { r.text(in.Event); }},
    {"session_id", [](json::Reader& r, droidInput& in) { r.text(in.SessionID); }},
    {"agent_id", [](json::Reader& r, droidInput& in) { r.text(in.AgentID); }},
    {"cwd", [](json::Reader& r, droidInput& in) { r.text(in.Cwd); }},
    {"tool_name", [](json::Reader& r, droidInput& in) { r.text(in.ToolName); }},
    {"tool_input", [](json::Reader& r, droidInput& in) { freshRecord(r, in.Input, kToolInputFields); }},
};

}  // namespace

bool decodeDroidInput(std::string_view doc, droidInput& out) {
  return decodeRecord(doc, out, kEventFields);
}

notices translateDroid(std::string_view input) {
  droidInput in;
  // A decode error or an empty session_id yields no notice, since the session keys the payload.
  if (!decodeDroidInput(input, in) || in.SessionID.empty()) return {};
  payload p = beginPayload(in.SessionID, in.AgentID, in.Cwd);
  if (const eventKind* k = kindOf(droidEventCodes, in.Event)) return kindNotice(std::move(p), *k);
  const eventKind* kind = kindOf(droidToolEvents, in.Event);
  if (kind == nullptr || (in.ToolName != "Create" && in.ToolName != "Edit")) return {};
  std::vector<measuredFile> files;
  // Only Create marks the file as given whole; Edit's file is measured against the copy read at
  // PreToolUse.
  files.push_back({in.Input.FilePath.str(), in.ToolName == "Create", std::nullopt});
  return measuredNotices(p, *kind, std::move(files));
}

}  // namespace quarvo
