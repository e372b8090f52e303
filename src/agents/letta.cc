/*
 * Turns a Letta hook event into notices, with agent_id as the session and working_directory as the
 * cwd. Lifecycle events go by lettaEventCodes. The tools of lettaEditTools are measured:
 * ApplyPatch by the files its patch names, the others by file_path. An after-edit event whose
 * tool_result status is "error" is turned into a drop.
 */
#include "agents/letta.h"

#include <string>
#include <vector>

#include "agents/applypatch.h"
#include "agents/common.h"
#include "sys.h"

namespace quarvo {

namespace {

constexpr json::field<lettaToolInput> kToolInputFields[] = {
    {"file_path", [](json::Reader& r, lettaToolInput& in) { r.text(in.FilePath); }},
    {"input", [](json::Reader& r, lettaToolInput& in) { r.text(in.Patch); }},
};

struct lettaToolResult {
  json::Str Status;
};

constexpr json::field<lettaToolResult> kToolResultFields[] = {
    {"status", [](json::Reader& r, lettaToolResult& out) { r.text(out.Status); }},
};

constexpr json::field<lettaInput> kEventFields[] = {
    {"event_type", [](json::Reader& r, lettaInput& in) { r.text(in.Event); }},
    {"agent_id", [](json::Reader& r, lettaInput& in) { r.text(in.AgentID); }},
    {"working_directory", [](json::Reader& r, lettaInput& in) { r.text(in.Cwd); }},
    {"tool_name", [](json::Reader& r, lettaInput& in) { r.text(in.ToolName); }},
    {"tool_input", [](json::Reader& r, lettaInput& in) { freshRecord(r, in.Input, kToolInputFields); }},
    {"tool_result",
     [](json::Reader& r, lettaInput& in) {
       // Only status is kept, and binding it into a local record means tool_result's other members
       // and type errors never reach the event.
       lettaToolResult result;
       freshRecord(r, result, kToolResultFields);
       in.ResultStatus = result.Status;
     }},
};

}  // namespace

bool decodeLettaInput(std::string_view doc, lettaInput& out) {
  return decodeRecord(doc, out, kEventFields);
}

notices translateLetta(std::string_view input) {
  lettaInput in;
  if (!decodeLettaInput(input, in)) return {};
  if (const eventKind* k = kindOf(lettaEventCodes, in.Event)) {
    // An empty agent_id passes only for a kind whose onTerminal is kRecall; every other lifecycle
    // event needs the id as its session.
    if (in.AgentID.empty() && k->onTerminal != terminalSession::kRecall) return {};
    return kindNotice(beginPayload(in.AgentID, json::Str(), in.Cwd), *k);
  }
  const eventKind* kind = kindOf(lettaToolEvents, in.Event);
  const std::string_view tool = listedName(in.ToolName, lettaEditTools);
  if (kind == nullptr || tool.empty() || in.AgentID.empty()) return {};
  // An errored result becomes kMeasureDrop, so the copy read before the edit is dropped rather
  // than measured.
  if (kind->step == storeStep::kAfter && in.ResultStatus == "error") kind = &kMeasureDrop;
  const payload p = beginPayload(in.AgentID, json::Str(), in.Cwd);
  std::vector<measuredFile> files;
  if (tool == "ApplyPatch") {
    files = patchFiles(in.Input.Patch);
    // A relative path is the working directory's; without an absolute one it
    // names no file for certain.
    if (absolutePath(p.C)) {
      for (measuredFile& f : files) {
        if (!absolutePath(f.path)) f.path = sys::joinPath(p.C, f.path);
      }
    }
  } else {
    // Only Write gives the file whole; the other listed tools are measured against the earlier
    // copy.
    files.push_back({in.Input.FilePath.str(), tool == "Write", std::nullopt});
  }
  return measuredNotices(p, *kind, std::move(files));
}

}  // namespace quarvo
