#include "agents/pi.h"

#include <utility>
#include <vector>

#include "agents/common.h"

namespace quarvo {

namespace {

constexpr json::field<piInput> kCallFields[] = {
    {"event", [](json::Reader& r, piInput& in) { r.text(in.Event); }},
    {"sessionId", [](json::Reader& r, piInput& in) { r.text(in.SessionID); }},
    {"cwd", [](json::Reader& r, piInput& in) { r.text(in.Cwd); }},
    {"reason", [](json::Reader& r, piInput& in) { r.text(in.Reason); }},
    {"toolName", [](json::Reader& r, piInput& in) { r.text(in.ToolName); }},
    {"path", [](json::Reader& r, piInput& in) { r.text(in.Path); }},
    {"paths", [](json::Reader& r, piInput& in) { r.list(in.Paths, [&](json::Str& p) { r.text(p); }); }},
    {"isError", [](json::Reader& r, piInput& in) { r.optBoolean(in.IsError); }},
};

// pi's lifecycle events. pi reports no background tasks, so its "b" is 0.
constexpr std::pair<std::string_view, eventKind> kLifecycle[] = {
    {"session_start", {"open", storeStep::kSweep}},
    {"before_agent_start", {"start", storeStep::kRemove}},
    {"agent_end", {"stop", storeStep::kNone, true}},
    {"session_shutdown", {"close", storeStep::kRemove}},
};

// The file tools' events: about to edit, and edited (or failed, by isError).
constexpr std::pair<std::string_view, eventKind> kToolEvents[] = {
    {"tool_call", kMeasureBefore},
    {"tool_result", kMeasureAfter},
};

}  // namespace

bool decodePiInput(std::string_view doc, piInput& out) {
  return decodeRecord(doc, out, kCallFields);
}

notices translatePi(std::string_view input) {
  piInput in;
  if (!decodePiInput(input, in) || in.SessionID.empty()) return {};
  payload p = beginPayload(in.SessionID, json::Str(), in.Cwd);
  if (const eventKind* k = kindOf(kLifecycle, in.Event)) {
    if (in.Reason == "reload") return {};  // the same session, its extensions reloaded
    return kindNotice(std::move(p), *k);
  }
  const eventKind* kind = kindOf(kToolEvents, in.Event);
  if (kind == nullptr || (in.ToolName != "write" && in.ToolName != "edit")) return {};
  if (kind->step == storeStep::kAfter && in.IsError.value_or(false)) kind = &kMeasureDrop;
  // A write replaces the whole file; an edit changes the lines it changes.
  const bool whole = in.ToolName == "write";
  std::vector<measuredFile> files;
  if (in.Paths.empty()) files.push_back({in.Path.str(), whole, std::nullopt});
  for (const json::Str& path : in.Paths) files.push_back({path.str(), whole, std::nullopt});
  return measuredNotices(p, *kind, std::move(files));
}

}  // namespace quarvo
