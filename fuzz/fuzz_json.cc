// Fuzzes the lenient JSON decoder on every record of the hook event: the hook
// input, the tool input, the tool response, the background-task list and the
// previous file content of a snapshot. Each result is compared with the
// independent reference reader, and every decoded text is checked for
// self-consistency. The members that the hook input decodes in its own pass
// (tool input, tool response, task list) are checked against the same members
// decoded on their own, and each is fuzzed as a document of its own as well.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agents/claude.h"
#include "check.h"
#include "json.h"
#include "reference.h"
#include "snapshots.h"

namespace {

constexpr std::string_view kAllKeys[] = {
    "hook_event_name", "session_id", "agent_id", "cwd", "tool_name", "tool_input", "tool_response",
    "background_tasks", "file_path", "notebook_path", "content", "type", "structuredPatch",
    "originalFile", "newStart", "lines", "status", "k", "s"};

bool sameStr(const json::Str& a, const json::Str& b) {
  return a.raw().data() == b.raw().data() && a.raw().size() == b.raw().size() && a.plain() == b.plain();
}

bool sameOptStr(const std::optional<json::Str>& a, const std::optional<json::Str>& b) {
  return a.has_value() == b.has_value() && (!a || sameStr(*a, *b));
}

// The tool records and the task count decoded while the event was read equal
// those decoded from the members' own texts, as the reference found them.
void checkFusedDecode(const quarvo::hookInput& in, const ref::Hook& want) {
  quarvo::toolInput ti;
  FUZZ_CHECK(in.InputOK == quarvo::decodeToolInput(want.toolInput, ti));
  FUZZ_CHECK(sameStr(in.Input.FilePath, ti.FilePath));
  FUZZ_CHECK(sameStr(in.Input.NotebookPath, ti.NotebookPath));
  FUZZ_CHECK(sameOptStr(in.Input.Content, ti.Content));
  quarvo::toolResponse tr;
  FUZZ_CHECK(in.ResponseOK == quarvo::decodeToolResponse(want.toolResponse, tr));
  FUZZ_CHECK(sameStr(in.Response.Type, tr.Type));
  FUZZ_CHECK(sameOptStr(in.Response.Content, tr.Content));
  FUZZ_CHECK(in.Response.OriginalKind == tr.OriginalKind);
  FUZZ_CHECK(sameStr(in.Response.OriginalFile, tr.OriginalFile));
  const int64_t tasks = ref::runningTasks(want.tasks);
  if (tasks >= 0) FUZZ_CHECK(in.RunningTasks == tasks);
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
               in.ToolName.empty() && !in.InputOK && !in.ResponseOK && in.RunningTasks == 0 &&
               in.Input.FilePath.empty() && in.Response.Type.empty());
    return;
  }
  FUZZ_CHECK(in.RunningTasks >= 0);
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
  checkFusedDecode(in, want);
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
      // The record of a response whose originalFile member is this document.
      const std::string response =
          originalFile.empty() ? "{}" : "{\"originalFile\":" + std::string(originalFile) + "}";
      quarvo::toolResponse resp;
      quarvo::decodeToolResponse(response, resp);
      resp.Type = json::Str(type, true);
      const std::optional<quarvo::baseJob> job = quarvo::baseOf(tool, resp);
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
    FUZZ_CHECK(resp.Type.empty() && !resp.Content && !resp.StructuredPatch &&
               resp.OriginalKind == quarvo::original::kMissing && resp.OriginalFile.empty());
    return;
  }
  FUZZ_CHECK(resp.OriginalKind == quarvo::original::kText || resp.OriginalFile.empty());
  if (!tree) {
    fuzzcheck::text(resp.OriginalFile);
    return;
  }
  ref::ToolResponse want;
  FUZZ_CHECK(ok == ref::decodeToolResponse(*tree, want));
  fuzzcheck::text(resp.Type, &want.type);
  FUZZ_CHECK(resp.Content.has_value() == want.content.has_value());
  if (resp.Content) fuzzcheck::text(*resp.Content, &*want.content);
  // originalFile by kind: absent, null, a text (decoded as the reference
  // decodes it), or any other value.
  const std::string_view raw = want.originalFile;
  if (raw.empty()) {
    FUZZ_CHECK(resp.OriginalKind == quarvo::original::kMissing);
  } else if (raw == "null") {
    FUZZ_CHECK(resp.OriginalKind == quarvo::original::kNull);
  } else if (raw.front() == '"') {
    FUZZ_CHECK(resp.OriginalKind == quarvo::original::kText);
    const std::string text = ref::decodeString(raw.substr(1, raw.size() - 2));
    fuzzcheck::text(resp.OriginalFile, &text);
  } else {
    FUZZ_CHECK(resp.OriginalKind == quarvo::original::kOther);
  }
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

  // The document as an event's task list.
  if (valid) {
    const std::string event = "{\"background_tasks\":" + std::string(doc) + "}";
    quarvo::hookInput in;
    FUZZ_CHECK(quarvo::decodeHookInput(event, in));
    const int64_t want = ref::runningTasks(doc);
    FUZZ_CHECK(in.RunningTasks >= 0);
    if (want >= 0) FUZZ_CHECK(in.RunningTasks == want);
  }

  // The snapshot record is made from a member's raw text as the decoder
  // captured it: one well-formed value without white space around it, or
  // nothing for an absent member.
  const bool rawValue = valid && !doc.empty() && doc.front() > ' ' && doc.back() > ' ';
  if (rawValue || doc.empty()) checkBaseOf(doc, tree);
  if (nested) return;

  // The members that the hook input decodes in its own pass, each as a
  // document of its own, as the reference found their texts.
  if (!tree) return;
  ref::Hook hook;
  ref::decodeHook(*tree, hook);
  for (std::string_view member : {hook.toolInput, hook.toolResponse, hook.tasks})
    checkDocument(member, true);
  ref::ToolResponse outer;
  ref::decodeToolResponse(*tree, outer);
  checkDocument(outer.originalFile, true);
  bool deepResponse = false;
  if (const std::optional<ref::Node> response = ref::parse(hook.toolResponse, &deepResponse)) {
    ref::ToolResponse inner;
    ref::decodeToolResponse(*response, inner);
    checkDocument(inner.originalFile, true);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkDocument(std::string_view(reinterpret_cast<const char*>(data), size), false);
  return 0;
}
