#include "agents/codex.h"

#include "agents/common.h"

#include <string>
#include <vector>

#include "agents/applypatch.h"
#include "sys.h"

namespace quarvo {

namespace {

constexpr json::field<codexInput> kToolInputFields[] = {
    {"command", [](json::Reader& r, codexInput& in) { r.text(in.Patch); }},
};

constexpr json::field<codexInput> kEventFields[] = {
    {"hook_event_name", [](json::Reader& r, codexInput& in) { r.text(in.Event); }},
    {"session_id", [](json::Reader& r, codexInput& in) { r.text(in.SessionID); }},
    {"cwd", [](json::Reader& r, codexInput& in) { r.text(in.Cwd); }},
    {"tool_name", [](json::Reader& r, codexInput& in) { r.text(in.ToolName); }},
    // Each occurrence starts afresh: the last one wins.
    {"tool_input",
     [](json::Reader& r, codexInput& in) {
       in.Patch = json::Str();
       r.separately([&](json::Reader& r) { r.record(in, kToolInputFields); });
     }},
};

}  // namespace

bool decodeCodexInput(std::string_view doc, codexInput& out) {
  return decodeRecord(doc, out, kEventFields);
}

notices translateCodex(std::string_view input) {
  codexInput in;
  if (!decodeCodexInput(input, in) || in.SessionID.empty()) return {};
  payload p = beginPayload(in.SessionID, json::Str(), in.Cwd);
  if (const eventKind* k = kindOf(codexEventCodes, in.Event)) return kindNotice(std::move(p), *k);
  const eventKind* kind = kindOf(codexToolEvents, in.Event);
  if (kind == nullptr || in.ToolName != "apply_patch") return {};
  std::vector<measuredFile> files = patchFiles(in.Patch);
  // A relative path resolves against cwd, the shell's directory for a patch
  // given through it; with no absolute cwd it names no file for certain.
  const bool cwdAbsolute = absolutePath(p.C);
  for (measuredFile& f : files) {
    if (!absolutePath(f.path) && cwdAbsolute) f.path = sys::joinPath(p.C, f.path);
  }
  return measuredNotices(p, *kind, std::move(files));
}

}  // namespace quarvo
