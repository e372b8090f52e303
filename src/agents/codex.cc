#include "agents/codex.h"

#include "agents/common.h"

namespace quarvo {

namespace {

constexpr json::field<codexInput> kEventFields[] = {
    {"hook_event_name", [](json::Reader& r, codexInput& in) { r.text(in.Event); }},
    {"session_id", [](json::Reader& r, codexInput& in) { r.text(in.SessionID); }},
    {"cwd", [](json::Reader& r, codexInput& in) { r.text(in.Cwd); }},
};

}  // namespace

bool decodeCodexInput(std::string_view doc, codexInput& out) {
  return decodeRecord(doc, out, kEventFields);
}

notices translateCodex(std::string_view input) {
  codexInput in;
  if (!decodeCodexInput(input, in) || in.SessionID.empty()) return {};
  const eventKind* k = kindOf(codexEventCodes, in.Event);
  if (k == nullptr) return {};
  return kindNotice(beginPayload(in.SessionID, json::Str(), in.Cwd), *k);
}

}  // namespace quarvo
