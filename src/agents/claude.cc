/*
 * Decodes Claude Code's hook JSON in a single pass, through nested field tables, into a hookInput.
 * translateClaude then turns it into notices. Lifecycle events map straight through eventCodes,
 * with the running-task count attached. Tool events go to editBranch, which keeps only the listed
 * editing tools with an absolute path. For a kept finished edit whose response decoded, it adds
 * the changed line ranges (fillChange) and the snapshot base (baseOf). An event without a session
 * id yields no notices.
 */
#include "agents/claude.h"

#include <cstring>
#include <limits>

#include "agents/common.h"

namespace quarvo {

namespace {

// A hunk being decoded, with scratch space shared by the hunks of a patch, so
// each hunk's list of markers is allocated once at its final size rather than
// grown line by line.
struct hunkDecode {
  // Both members are references: a hunkDecode lives only while one hunk's record is read, and it
  // borrows the vector owned by the structuredPatch lambda.
  hunk& h;
  std::vector<unsigned char>& markers;
};

constexpr json::field<hunkDecode> kHunkFields[] = {
    {"newStart", [](json::Reader& r, hunkDecode& d) { r.integer(d.h.NewStart); }},
    {"lines",
     [](json::Reader& r, hunkDecode& d) {
       // A "lines" value that is not an array goes to the list reader with a no-op element
       // callback, so no markers are read from it.
       if (r.peek() != json::Kind::kArray) return r.list(d.h.Lines, [](unsigned char&) {});
       r.list(d.markers, [&](unsigned char& marker) {
         json::Str line;
         r.text(line);
         // Only each line's first byte is kept, the +, - or space marker, and the rest of the text
         // is dropped.
         marker = line.front();
       });
       // Copying at the end gives Lines its final size in one allocation, while markers keeps its
       // capacity for the next hunk.
       d.h.Lines.assign(d.markers.begin(), d.markers.end());
     }},
};

constexpr json::field<toolInput> kToolInputFields[] = {
    {"file_path", [](json::Reader& r, toolInput& in) { r.text(in.FilePath); }},
    {"notebook_path", [](json::Reader& r, toolInput& in) { r.text(in.NotebookPath); }},
    {"content", [](json::Reader& r, toolInput& in) { r.optText(in.Content); }},
};

void bindOriginal(json::Reader& r, toolResponse& out) {
  readOriginal(r, out.OriginalKind, out.OriginalFile);
}

constexpr json::field<toolResponse> kToolResponseFields[] = {
    {"type", [](json::Reader& r, toolResponse& out) { r.text(out.Type); }},
    {"content", [](json::Reader& r, toolResponse& out) { r.optText(out.Content); }},
    {"structuredPatch",
     [](json::Reader& r, toolResponse& out) {
       // Declared once per structuredPatch, so every hunk of the patch reuses this buffer.
       std::vector<unsigned char> markers;
       r.optList(out.StructuredPatch, [&](hunk& h) {
         hunkDecode d{h, markers};
         r.record(d, kHunkFields);
       });
     }},
    {"originalFile", bindOriginal},
};

constexpr json::field<hookInput> kHookFields[] = {
    {"hook_event_name", [](json::Reader& r, hookInput& in) { r.text(in.Event); }},
    {"session_id", [](json::Reader& r, hookInput& in) { r.text(in.SessionID); }},
    {"agent_id", [](json::Reader& r, hookInput& in) { r.text(in.AgentID); }},
    {"cwd", [](json::Reader& r, hookInput& in) { r.text(in.Cwd); }},
    {"tool_name", [](json::Reader& r, hookInput& in) { r.text(in.ToolName); }},
    {"tool_input",
     [](json::Reader& r, hookInput& in) { in.InputOK = freshRecord(r, in.Input, kToolInputFields); }},
    {"tool_response",
     [](json::Reader& r, hookInput& in) {
       // ResponseOK gates fillChange and baseOf in editBranch; a response that fails to decode
       // still keeps the members it gave.
       in.ResponseOK = freshRecord(r, in.Response, kToolResponseFields);
     }},
    {"background_tasks", [](json::Reader& r, hookInput& in) { in.RunningTasks = runningTasks(r); }},
};

// The edit branch for a tool event of kind `kind`; `p` holds v, s, a and c.
notices editBranch(const hookInput& in, const eventKind& kind, payload p) {
  // Empty for any tool outside editTools; for example, "Bash" returns no notices.
  std::string_view tool = listedName(in.ToolName, editTools);
  if (tool.empty()) return {};

  // A tool input that fails to decode still lends whatever members it gave.
  const toolInput& input = in.Input;
  // file_path wins, and notebook_path serves NotebookEdit, which sends only that.
  const json::Str& path = input.FilePath.empty() ? input.NotebookPath : input.FilePath;
  if (path.front() != '/') return {};  // empty or relative
  p.F = path.str();
  notices out = kindNotice(std::move(p), kind);
  notice& n = out.back();
  // Any step other than kKeep, or an undecoded response, returns the bare notice without ranges or
  // base.
  if (kind.step != storeStep::kKeep || !in.ResponseOK) return out;
  fillChange(n.p, tool, input, in.Response);
  n.job = baseOf(tool, in.Response);
  return out;
}

}  // namespace

bool decodeHookInput(std::string_view doc, hookInput& out) {
  return decodeRecord(doc, out, kHookFields);
}

bool decodeToolInput(std::string_view doc, toolInput& out) {
  return decodeRecord(doc, out, kToolInputFields);
}

bool decodeToolResponse(std::string_view doc, toolResponse& out) {
  return decodeRecord(doc, out, kToolResponseFields);
}

notices translateClaude(std::string_view input) {
  hookInput in;
  if (!decodeHookInput(input, in) || in.SessionID.empty()) return {};
  payload p = beginPayload(in.SessionID, in.AgentID, in.Cwd);
  // Lifecycle codes are checked before tool codes.
  if (const eventKind* k = kindOf(eventCodes, in.Event)) {
    return kindNotice(std::move(p), *k, in.RunningTasks);
  }
  if (const eventKind* k = kindOf(claudeToolEvents, in.Event)) return editBranch(in, *k, std::move(p));
  return {};
}

void fillChange(payload& p, std::string_view toolName, const toolInput& in,
                const toolResponse& resp) {
  const bool write = toolName == "Write";
  const bool create = write && resp.Type == "create";
  // K is set only for Write, and only to "create" or "update"; Edit or MultiEdit leaves it unset.
  if (create || (write && resp.Type == "update")) p.K = resp.Type.str();

  if (create) {
    // A new file: one run from line 1 over all of its lines.
    const std::optional<json::Str>& content = in.Content ? in.Content : resp.Content;
    // The input's content is preferred over the response's. Content of three lines gives the
    // single range {1, 3}.
    if (content) p.R = {rangePair{1, countLines(*content)}};
    return;
  }
  if (resp.StructuredPatch) p.R = changedRanges(*resp.StructuredPatch);
}

std::optional<baseJob> baseOf(std::string_view toolName, const toolResponse& resp) {
  if (toolName == "NotebookEdit") return std::nullopt;
  switch (resp.OriginalKind) {
    // An absent originalFile means a missing base only for a Write that created the file.
    case original::kMissing:
      if (toolName == "Write" && resp.Type == "create") return baseJob{std::string(kHeadAbsent), {}};
      return std::nullopt;
    // A null original means the file did not exist before the edit.
    case original::kNull:
      return baseJob{std::string(kHeadAbsent), {}};
    case original::kText:
      return contentJob(resp.OriginalFile);
    case original::kOther:
      break;
  }
  return std::nullopt;
}

}  // namespace quarvo
