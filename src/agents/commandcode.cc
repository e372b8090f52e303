#include "agents/commandcode.h"

#include <string>
#include <vector>

#include "agents/common.h"

namespace quarvo {

namespace {

constexpr json::field<commandcodeInput> kToolInputFields[] = {
    {"file_path", [](json::Reader& r, commandcodeInput& in) { r.text(in.FilePath); }},
};

constexpr json::field<commandcodeInput> kEventFields[] = {
    {"hook_event_name", [](json::Reader& r, commandcodeInput& in) { r.text(in.Event); }},
    {"session_id", [](json::Reader& r, commandcodeInput& in) { r.text(in.SessionID); }},
    {"cwd", [](json::Reader& r, commandcodeInput& in) { r.text(in.Cwd); }},
    {"tool_name", [](json::Reader& r, commandcodeInput& in) { r.text(in.ToolName); }},
    // Each occurrence starts afresh: the last one wins.
    {"tool_input",
     [](json::Reader& r, commandcodeInput& in) {
       in.FilePath = json::Str();
       r.separately([&](json::Reader& r) { r.record(in, kToolInputFields); });
     }},
    {"tool_response",
     [](json::Reader& r, commandcodeInput& in) {
       in.Response = json::Str();
       r.separately([&](json::Reader& r) { r.text(in.Response); });
     }},
};

// How write_file and edit_file begin a response for a file they changed.
constexpr std::string_view kEditedPrefixes[] = {
    "File created successfully at: ",  // write_file, a new file
    "The file ",                       // write_file: "The file PATH has been updated successfully."
    "Edited ",                         // edit_file: "Edited PATH (N replacement[s])" and a snippet
};

}  // namespace

bool decodeCommandcodeInput(std::string_view doc, commandcodeInput& out) {
  return decodeRecord(doc, out, kEventFields);
}

bool commandcodeEdited(const json::Str& response) {
  // The prefixes hold no character JSON escapes, so they stand in the text as
  // written unless a letter of theirs was escaped, which no encoder does.
  const std::string_view text = response.raw();
  for (std::string_view prefix : kEditedPrefixes) {
    if (text.starts_with(prefix)) return true;
  }
  return false;
}

notices translateCommandcode(std::string_view input) {
  commandcodeInput in;
  if (!decodeCommandcodeInput(input, in) || in.SessionID.empty()) return {};
  payload p = beginPayload(in.SessionID, json::Str(), in.Cwd);
  if (const eventKind* k = kindOf(commandcodeEventCodes, in.Event)) return kindNotice(std::move(p), *k);
  const eventKind* kind = kindOf(commandcodeToolEvents, in.Event);
  if (kind == nullptr) return {};
  notices out = kindNotice(payload(p), kCommandcodeTurn);
  const bool whole = in.ToolName == "write_file";
  if (!whole && in.ToolName != "edit_file") return out;
  if (kind->step == storeStep::kAfter && !commandcodeEdited(in.Response)) kind = &kMeasureDrop;
  std::vector<measuredFile> files;
  files.push_back({in.FilePath.str(), whole, std::nullopt});
  for (notice& n : measuredNotices(p, *kind, std::move(files))) out.push_back(std::move(n));
  return out;
}

}  // namespace quarvo
