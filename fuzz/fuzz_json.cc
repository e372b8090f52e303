// Fuzzes the lenient JSON decoder on every record of the hook event: the hook
// input, the tool input, the tool response, the background-task list and the
// previous file content of a snapshot. Each result is compared with the
// independent reference reader, and every decoded text is checked for
// self-consistency. The raw members of the hook input and the tool response
// are decoded again on their own, as the edit branch does.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base.h"
#include "check.h"
#include "json.h"
#include "payload.h"
#include "reference.h"

namespace {

constexpr std::string_view kAllKeys[] = {
    "hook_event_name", "session_id", "agent_id", "cwd", "tool_name", "tool_input", "tool_response",
    "background_tasks", "file_path", "notebook_path", "content", "type", "structuredPatch",
    "originalFile", "newStart", "lines", "status", "k", "s"};

void sameRaw(std::string_view got, std::string_view want) {
  FUZZ_CHECK(got == want);
  if (!want.empty()) FUZZ_CHECK(got.data() == want.data());
}

bool sameStr(const json::Str& a, const json::Str& b) {
  return a.raw().data() == b.raw().data() && a.raw().size() == b.raw().size() && a.plain() == b.plain();
}

bool sameOptStr(const std::optional<json::Str>& a, const std::optional<json::Str>& b) {
  return a.has_value() == b.has_value() && (!a || sameStr(*a, *b));
}

// The tool records decoded while the event was read equal those decoded from
// the raw members afterwards.
void checkFusedDecode(const quarvo::hookInput& in) {
  quarvo::toolInput ti;
  FUZZ_CHECK(in.InputOK == quarvo::decodeToolInput(in.ToolInput, ti));
  FUZZ_CHECK(sameStr(in.Input.FilePath, ti.FilePath));
  FUZZ_CHECK(sameStr(in.Input.NotebookPath, ti.NotebookPath));
  FUZZ_CHECK(sameOptStr(in.Input.Content, ti.Content));
  quarvo::toolResponse tr;
  FUZZ_CHECK(in.ResponseOK == quarvo::decodeToolResponse(in.ToolResponse, tr));
  FUZZ_CHECK(sameStr(in.Response.Type, tr.Type));
  FUZZ_CHECK(sameOptStr(in.Response.Content, tr.Content));
  FUZZ_CHECK(in.Response.OriginalFile.data() == tr.OriginalFile.data() &&
             in.Response.OriginalFile.size() == tr.OriginalFile.size());
  FUZZ_CHECK(in.Response.StructuredPatch.has_value() == tr.StructuredPatch.has_value());
  if (!tr.StructuredPatch) return;
  FUZZ_CHECK(in.Response.StructuredPatch->size() == tr.StructuredPatch->size());
  for (size_t i = 0; i < tr.StructuredPatch->size(); ++i) {
    FUZZ_CHECK((*in.Response.StructuredPatch)[i].NewStart == (*tr.StructuredPatch)[i].NewStart);
    FUZZ_CHECK((*in.Response.StructuredPatch)[i].Lines == (*tr.StructuredPatch)[i].Lines);
  }
}

void checkHookInput(std::string_view doc, bool valid, const std::optional<ref::Node>& tree) {
  quarvo::hookInput in;
  const bool ok = quarvo::decodeHookInput(doc, in);
  if (!valid) {
    FUZZ_CHECK(!ok);
    FUZZ_CHECK(in.Event.empty() && in.SessionID.empty() && in.AgentID.empty() && in.Cwd.empty() &&
               in.ToolName.empty() && in.ToolInput.empty() && in.ToolResponse.empty() &&
               in.BackgroundTasks.empty());
    return;
  }
  for (std::string_view r : {in.ToolInput, in.ToolResponse, in.BackgroundTasks}) fuzzcheck::raw(r, doc);
  checkFusedDecode(in);
  if (!tree) {
    for (const json::Str* s : {&in.Event, &in.SessionID, &in.AgentID, &in.Cwd, &in.ToolName})
      fuzzcheck::text(*s);
    return;
  }
  ref::Hook want;
  FUZZ_CHECK(ok == ref::decodeHook(*tree, want));
  fuzzcheck::text(in.Event, &want.event);
  fuzzcheck::text(in.SessionID, &want.session);
  fuzzcheck::text(in.AgentID, &want.agent);
  fuzzcheck::text(in.Cwd, &want.cwd);
  fuzzcheck::text(in.ToolName, &want.tool);
  sameRaw(in.ToolInput, want.toolInput);
  sameRaw(in.ToolResponse, want.toolResponse);
  sameRaw(in.BackgroundTasks, want.tasks);
}

void checkToolInput(std::string_view doc, bool valid, const std::optional<ref::Node>& tree) {
  quarvo::toolInput in;
  const bool ok = quarvo::decodeToolInput(doc, in);
  if (!valid) {
    FUZZ_CHECK(!ok);
    FUZZ_CHECK(in.FilePath.empty() && in.NotebookPath.empty() && !in.Content);
    return;
  }
  if (!tree) {
    fuzzcheck::text(in.FilePath);
    fuzzcheck::text(in.NotebookPath);
    if (in.Content) fuzzcheck::text(*in.Content);
    return;
  }
  ref::ToolInput want;
  FUZZ_CHECK(ok == ref::decodeToolInput(*tree, want));
  fuzzcheck::text(in.FilePath, &want.filePath);
  fuzzcheck::text(in.NotebookPath, &want.notebookPath);
  FUZZ_CHECK(in.Content.has_value() == want.content.has_value());
  if (in.Content) {
    fuzzcheck::text(*in.Content, &*want.content);
    FUZZ_CHECK(quarvo::countLines(*in.Content) == ref::countLines(*want.content));
  }
}

// The snapshot record for `originalFile` under every tool and type, compared
// with what the record rules give when the text is one plain JSON value.
void checkBaseOf(std::string_view originalFile, const std::optional<ref::Node>& tree) {
  for (std::string_view tool : quarvo::editTools) {
    for (std::string_view type : {"create", "update", ""}) {
      const std::optional<quarvo::baseJob> job =
          quarvo::baseOf(tool, json::Str(type, true), originalFile);
      if (job) {
        FUZZ_CHECK(job->head == quarvo::kHeadContent || job->head == quarvo::kHeadAbsent ||
                   job->head == quarvo::kHeadNone);
        FUZZ_CHECK(job->head == quarvo::kHeadContent || job->content.empty());
        FUZZ_CHECK(job->content.size() <= quarvo::kMaxBaseContent);
        FUZZ_CHECK(ref::utf8Valid(job->content));
      }
      std::optional<std::string> head;  // the expected record: its head and content
      std::string content;
      if (tool == "NotebookEdit") {
      } else if (originalFile.empty()) {
        if (tool == "Write" && type == "create") head = quarvo::kHeadAbsent;
      } else if (originalFile == "null") {
        head = quarvo::kHeadAbsent;
      } else if (tree && tree->type == ref::Node::kString) {
        content = ref::decodeString(tree->body);
        head = content.size() > quarvo::kMaxBaseContent ? quarvo::kHeadNone : quarvo::kHeadContent;
        if (*head == quarvo::kHeadNone) content.clear();
      } else if (tree && tree->type == ref::Node::kNull) {
        continue;  // null with white space around it: no raw member looks so
      }
      FUZZ_CHECK(job.has_value() == head.has_value());
      if (job && head) {
        FUZZ_CHECK(job->head == *head);
        FUZZ_CHECK(job->content == content);
      }
    }
  }
}

void checkToolResponse(std::string_view doc, bool valid, const std::optional<ref::Node>& tree) {
  quarvo::toolResponse resp;
  const bool ok = quarvo::decodeToolResponse(doc, resp);
  if (!valid) {
    FUZZ_CHECK(!ok);
    FUZZ_CHECK(resp.Type.empty() && !resp.Content && !resp.StructuredPatch && resp.OriginalFile.empty());
    return;
  }
  fuzzcheck::raw(resp.OriginalFile, doc);
  if (!tree) return;
  ref::ToolResponse want;
  FUZZ_CHECK(ok == ref::decodeToolResponse(*tree, want));
  fuzzcheck::text(resp.Type, &want.type);
  FUZZ_CHECK(resp.Content.has_value() == want.content.has_value());
  if (resp.Content) fuzzcheck::text(*resp.Content, &*want.content);
  sameRaw(resp.OriginalFile, want.originalFile);
  FUZZ_CHECK(resp.StructuredPatch.has_value() == want.patch.has_value());
  if (!resp.StructuredPatch) return;
  FUZZ_CHECK(resp.StructuredPatch->size() == want.patch->size());
  for (size_t i = 0; i < want.patch->size(); ++i) {
    const quarvo::hunk& h = (*resp.StructuredPatch)[i];
    FUZZ_CHECK(h.NewStart == (*want.patch)[i].newStart);
    FUZZ_CHECK(h.Lines.size() == (*want.patch)[i].lines.size());
    for (size_t k = 0; k < h.Lines.size(); ++k) {
      const std::string& line = (*want.patch)[i].lines[k];
      FUZZ_CHECK(h.Lines[k] == (line.empty() ? 0 : static_cast<unsigned char>(line[0])));
    }
  }
}

void checkDocument(std::string_view doc, bool nested) {
  bool deep = false;
  const std::optional<ref::Node> tree = ref::parse(doc, &deep);
  const bool valid = json::valid(doc);
  FUZZ_CHECK(valid == (deep ? ref::valid(doc) : tree.has_value()));

  if (tree && tree->type == ref::Node::kObject) {
    for (const std::string& name : tree->names) {
      for (std::string_view key : kAllKeys)
        FUZZ_CHECK(json::keyMatches(name, key) == ref::selects(name, key));
    }
  }

  checkHookInput(doc, valid, tree);
  checkToolInput(doc, valid, tree);
  checkToolResponse(doc, valid, tree);

  const int64_t running = quarvo::runningTasks(doc);
  const int64_t want = ref::runningTasks(doc);
  FUZZ_CHECK(running >= 0);
  if (want >= 0) FUZZ_CHECK(running == want);

  // The snapshot record is made from a member's raw text as the decoder
  // captured it: one well-formed value without white space around it, or
  // nothing for an absent member.
  const bool rawValue = valid && !doc.empty() && doc.front() > ' ' && doc.back() > ' ';
  if (rawValue || doc.empty()) checkBaseOf(doc, tree);
  if (nested) return;

  // The members that the edit branch decodes again on their own.
  quarvo::hookInput in;
  quarvo::decodeHookInput(doc, in);
  for (std::string_view member : {in.ToolInput, in.ToolResponse, in.BackgroundTasks})
    checkDocument(member, true);
  for (std::string_view response : {doc, in.ToolResponse}) {
    quarvo::toolResponse resp;
    quarvo::decodeToolResponse(response, resp);
    checkDocument(resp.OriginalFile, true);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkDocument(std::string_view(reinterpret_cast<const char*>(data), size), false);
  return 0;
}
