/*
 * Turns pi's extension events into a translation. The event is decoded through a table of member
 * binders. Lifecycle events map through kLifecycle to a payload code and snapshot action. A call
 * or result of the write or edit tool on an absolute path becomes a measure step for that one
 * file: measure before at a call, measure after at a successful result, drop at a failed one.
 */
#include "pi.h"

#include <utility>
#include <vector>

namespace quarvo {

namespace {

// An absent isError stays empty, and a result without it counts as a success.
constexpr json::field<piInput> kCallFields[] = {
    {"event", [](json::Reader& r, piInput& in) { r.text(in.Event); }},
    {"sessionId", [](json::Reader& r, piInput& in) { r.text(in.SessionID); }},
    {"cwd", [](json::Reader& r, piInput& in) { r.text(in.Cwd); }},
    {"reason", [](json::Reader& r, piInput& in) { r.text(in.Reason); }},
    {"toolName", [](json::Reader& r, piInput& in) { r.text(in.ToolName); }},
    {"path", [](json::Reader& r, piInput& in) { r.text(in.Path); }},
    {"isError", [](json::Reader& r, piInput& in) { r.optBoolean(in.IsError); }},
};

// pi's lifecycle events. pi reports no background tasks, so its "b" is 0.
constexpr std::pair<std::string_view, eventKind> kLifecycle[] = {
    {"session_start", {"open", baseAction::kSweep}},
    {"before_agent_start", {"start", baseAction::kRemove}},
    {"agent_end", {"stop", baseAction::kNone, true}},
    {"session_shutdown", {"close", baseAction::kRemove}},
};

}  // namespace

bool decodePiInput(std::string_view doc, piInput& out) {
  return json::decode(doc, out, [&](json::Reader& r) { r.record(out, kCallFields); });
}

translation buildPiPayload(std::string_view input) {
  piInput in;
  if (!decodePiInput(input, in) || in.SessionID.empty()) return {};
  payload p = beginPayload(in.SessionID, json::Str(), in.Cwd);

  for (const auto& [name, kind] : kLifecycle) {
    if (in.Event != name) continue;
    // The reload check comes after the name match, so a reload reason silences every lifecycle
    // event, not only session_start.
    if (in.Reason == "reload") return {};  // the same session, its extensions reloaded
    p.E = kind.code;
    if (kind.countsTasks) p.B = 0;
    return {std::move(p), kind.action, std::nullopt};
  }

  measureAction measure;
  if (in.Event == "tool_call") {
    measure = measureAction::kBefore;
    p.E = kPreEdit.code;
  } else if (in.Event == "tool_result") {
    // A result whose isError is true takes the drop step instead of measuring; p.E is set only for
    // the measuring case.
    measure = in.IsError.value_or(false) ? measureAction::kDrop : measureAction::kAfter;
    if (measure == measureAction::kAfter) p.E = kEdit.code;
  } else {
    return {};
  }
  if (in.ToolName != "write" && in.ToolName != "edit") return {};
  // Only an absolute path names a file for certain.
  if (in.Path.empty() || in.Path.front() != '/') return {};
  translation t{std::move(p), baseAction::kNone, std::nullopt};
  t.measure = measure;
  // The flag is true only for write; no ranges are given here, so the after step works them out
  // from the pending copy against the file.
  t.files.push_back({in.Path.str(), in.ToolName == "write", std::nullopt});
  return t;
}

}  // namespace quarvo
