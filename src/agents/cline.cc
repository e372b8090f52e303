/*
 * Decodes Cline's hook JSON and translates it into notices. The session comes from taskId and the
 * root from workspaceInfo.rootPath. tool_call and tool_result both decode into the one clineTool
 * record, so a later member resets and overwrites the earlier one. Only the "editor" tool's events
 * yield measured notices, for its single path.
 */
#include "agents/cline.h"

#include <utility>
#include <vector>

#include "agents/common.h"

namespace quarvo {

namespace {

constexpr json::field<clineTool> kToolInputFields[] = {
    {"path", [](json::Reader& r, clineTool& t) { r.text(t.Path); }},
    {"old_text",
     [](json::Reader& r, clineTool& t) {
       // A non-null old_text or insert_line marks the edit as touching part of the file; otherwise
       // the file counts as whole.
       t.Replaces = t.Replaces || r.peek() != json::Kind::kNull;
       r.skip();
     }},
    {"insert_line",
     [](json::Reader& r, clineTool& t) {
       t.Replaces = t.Replaces || r.peek() != json::Kind::kNull;
       r.skip();
     }},
};

constexpr json::field<clineTool> kToolOutputFields[] = {
    // Only a boolean says how the tool did.
    {"success",
     [](json::Reader& r, clineTool& t) {
       // A success that is not a boolean is skipped, leaving Succeeded unset.
       if (r.peek() == json::Kind::kBool) return r.optBoolean(t.Succeeded);
       r.skip();
     }},
};

constexpr json::field<clineTool> kToolFields[] = {
    {"name", [](json::Reader& r, clineTool& t) { r.text(t.Name); }},
    {"input",
     [](json::Reader& r, clineTool& t) {
       // Reset first, so nothing from an earlier input member carries into this one.
       t.Path = json::Str();
       t.Replaces = false;
       r.separately([&](json::Reader& r) { r.record(t, kToolInputFields); });
     }},
    // run_commands' output is a list: no success of one file tool.
    {"output",
     [](json::Reader& r, clineTool& t) {
       t.Succeeded.reset();
       r.separately([&](json::Reader& r) { r.record(t, kToolOutputFields); });
     }},
};

constexpr json::field<clineInput> kWorkspaceFields[] = {
    {"rootPath", [](json::Reader& r, clineInput& in) { r.text(in.Root); }},
};

constexpr json::field<clineInput> kEventFields[] = {
    {"hookName", [](json::Reader& r, clineInput& in) { r.text(in.Event); }},
    {"taskId", [](json::Reader& r, clineInput& in) { r.text(in.SessionID); }},
    {"workspaceInfo",
     [](json::Reader& r, clineInput& in) {
       in.Root = json::Str();
       r.separately([&](json::Reader& r) { r.record(in, kWorkspaceFields); });
     }},
    {"tool_call", [](json::Reader& r, clineInput& in) { freshRecord(r, in.Tool, kToolFields); }},
    {"tool_result", [](json::Reader& r, clineInput& in) { freshRecord(r, in.Tool, kToolFields); }},
};

}  // namespace

bool decodeClineInput(std::string_view doc, clineInput& out) {
  return decodeRecord(doc, out, kEventFields);
}

notices translateCline(std::string_view input) {
  clineInput in;
  if (!decodeClineInput(input, in) || in.SessionID.empty()) return {};
  // Cline gives no agent id, so an empty one is passed.
  payload p = beginPayload(in.SessionID, json::Str(), in.Root);
  if (const eventKind* k = kindOf(clineEventCodes, in.Event)) return kindNotice(std::move(p), *k);
  const eventKind* kind = kindOf(clineToolEvents, in.Event);
  if (kind == nullptr || in.Tool.Name != "editor") return {};
  // Only an explicit false drops the measurement: an unset Succeeded counts as success through
  // value_or(true).
  if (kind->step == storeStep::kAfter && !in.Tool.Succeeded.value_or(true)) kind = &kMeasureDrop;
  std::vector<measuredFile> files;
  files.push_back({in.Tool.Path.str(), !in.Tool.Replaces, std::nullopt});
  return measuredNotices(p, *kind, std::move(files));
}

}  // namespace quarvo
