#include "payload.h"

#include <cstring>
#include <limits>

namespace quarvo {

namespace {

// Member names of each record, in the order the decoders' switches use them.
constexpr std::string_view kHookKeys[] = {
    "hook_event_name", "session_id",    "agent_id",         "cwd",
    "tool_name",       "tool_input",    "tool_response",    "background_tasks",
};
constexpr std::string_view kToolInputKeys[] = {"file_path", "notebook_path", "content"};
constexpr std::string_view kToolResponseKeys[] = {"type", "content", "structuredPatch",
                                                  "originalFile"};
constexpr std::string_view kHunkKeys[] = {"newStart", "lines"};
constexpr std::string_view kTaskKeys[] = {"status"};

constexpr int nkeys(const auto& keys) { return int(std::size(keys)); }

// One element of the background-task list; only its status is read.
struct task {
  json::Str Status;
};

// `markers` is scratch space shared by the hunks of a patch, so each hunk's
// list is allocated once at its final size rather than grown line by line.
void decodeHunk(json::Reader& r, hunk& h, std::vector<unsigned char>& markers) {
  r.record(kHunkKeys, nkeys(kHunkKeys), [&](int index) {
    switch (index) {
      case 0: return r.integer(h.NewStart);
      case 1:
        if (r.peek() != json::Kind::kArray) return r.list(h.Lines, [&](unsigned char&) {});
        r.list(markers, [&](unsigned char& marker) {
          json::Str line;
          r.text(line);
          marker = line.front();
        });
        h.Lines.assign(markers.begin(), markers.end());
        return;
      default: return r.skip();
    }
  });
}

void decodeTask(json::Reader& r, task& t) {
  r.record(kTaskKeys, nkeys(kTaskKeys), [&](int index) {
    if (index == 0) return r.text(t.Status);
    r.skip();
  });
}

// The entry of `editTools` that `name` spells, or empty when it is none.
std::string_view editTool(const json::Str& name) {
  for (std::string_view tool : editTools) {
    if (name == tool) return tool;
  }
  return {};
}

// Number of line-feed bytes in `s`.
int64_t lineFeeds(std::string_view s) {
  if (s.empty()) return 0;
  int64_t feeds = 0;
  const char* at = s.data();
  const char* end = at + s.size();
  while (const void* lf = std::memchr(at, '\n', size_t(end - at))) {
    ++feeds;
    at = static_cast<const char*>(lf) + 1;
  }
  return feeds;
}

// The next line number; a line number cannot pass the largest count.
int64_t nextLine(int64_t line) {
  return line == std::numeric_limits<int64_t>::max() ? line : line + 1;
}

void bindToolInput(json::Reader& r, toolInput& out) {
  r.record(kToolInputKeys, nkeys(kToolInputKeys), [&](int index) {
    switch (index) {
      case 0: return r.text(out.FilePath);
      case 1: return r.text(out.NotebookPath);
      case 2: return r.optText(out.Content);
      default: return r.skip();
    }
  });
}

void bindToolResponse(json::Reader& r, toolResponse& out) {
  r.record(kToolResponseKeys, nkeys(kToolResponseKeys), [&](int index) {
    switch (index) {
      case 0: return r.text(out.Type);
      case 1: return r.optText(out.Content);
      case 2: {
        std::vector<unsigned char> markers;
        return r.optList(out.StructuredPatch, [&](hunk& h) { decodeHunk(r, h, markers); });
      }
      case 3: return r.raw(out.OriginalFile);
      default: return r.skip();
    }
  });
}

}  // namespace

bool decodeHookInput(std::string_view doc, hookInput& out) {
  return json::decode(doc, out, [&](json::Reader& r) {
    r.record(kHookKeys, nkeys(kHookKeys), [&](int index) {
      switch (index) {
        case 0: return r.text(out.Event);
        case 1: return r.text(out.SessionID);
        case 2: return r.text(out.AgentID);
        case 3: return r.text(out.Cwd);
        case 4: return r.text(out.ToolName);
        case 5:  // each occurrence starts afresh: the last one wins
          out.Input = toolInput{};
          out.InputOK = r.rawAndDecode(out.ToolInput, [&](json::Reader& r) { bindToolInput(r, out.Input); });
          return;
        case 6:
          out.Response = toolResponse{};
          out.ResponseOK = r.rawAndDecode(out.ToolResponse, [&](json::Reader& r) { bindToolResponse(r, out.Response); });
          return;
        case 7: return r.raw(out.BackgroundTasks);
        default: return r.skip();
      }
    });
  });
}

bool decodeToolInput(std::string_view doc, toolInput& out) {
  return json::decode(doc, out, [&](json::Reader& r) { bindToolInput(r, out); });
}

bool decodeToolResponse(std::string_view doc, toolResponse& out) {
  return json::decode(doc, out, [&](json::Reader& r) { bindToolResponse(r, out); });
}

translation buildPayload(std::string_view input) {
  hookInput in;
  if (!decodeHookInput(input, in) || in.SessionID.empty()) return {};

  payload p;
  p.V = 1;
  p.S = in.SessionID.str();
  p.A = in.AgentID.str();
  p.C = in.Cwd.str();

  for (const auto& [name, code] : eventCodes) {
    if (in.Event == name) {
      p.E = code;
      if (code == "stop") p.B = runningTasks(in.BackgroundTasks);
      return {std::move(p), std::nullopt};
    }
  }
  if (in.Event == "PreToolUse" || in.Event == "PostToolUse") return editBranch(in, std::move(p));
  return {};
}

translation editBranch(const hookInput& in, payload p) {
  std::string_view tool = editTool(in.ToolName);
  if (tool.empty()) return {};

  // A tool input that fails to decode still lends whatever members it gave.
  const toolInput& input = in.Input;

  const json::Str& path = input.FilePath.empty() ? input.NotebookPath : input.FilePath;
  if (path.front() != '/') return {};  // empty or relative
  p.F = path.str();

  if (in.Event == "PreToolUse") {
    p.E = "pre";
    return {std::move(p), std::nullopt};
  }
  p.E = "edit";
  if (!in.ResponseOK) return {std::move(p), std::nullopt};
  const toolResponse& resp = in.Response;

  fillChange(p, tool, input, resp);
  std::optional<baseJob> job = baseOf(tool, resp.Type, resp.OriginalFile);
  return {std::move(p), std::move(job)};
}

int64_t runningTasks(std::string_view backgroundTasks) {
  std::vector<task> tasks;
  bool ok = json::decode(backgroundTasks, tasks, [&](json::Reader& r) {
    r.list(tasks, [&](task& t) { decodeTask(r, t); });
  });
  if (!ok) return 0;
  int64_t running = 0;
  for (const task& t : tasks) {
    if (t.Status == "running") ++running;
  }
  return running;
}

void fillChange(payload& p, std::string_view toolName, const toolInput& in,
                const toolResponse& resp) {
  const bool write = toolName == "Write";
  const bool create = write && resp.Type == "create";
  if (create || (write && resp.Type == "update")) p.K = resp.Type.str();

  if (create) {
    // A new file: one run from line 1 over all of its lines.
    const std::optional<json::Str>& content = in.Content ? in.Content : resp.Content;
    if (content) p.R = {rangePair{1, countLines(*content)}};
    return;
  }
  if (resp.StructuredPatch) p.R = changedRanges(*resp.StructuredPatch);
}

int64_t countLines(std::string_view text) {
  if (text.empty()) return 0;
  return lineFeeds(text) + (text.back() == '\n' ? 0 : 1);
}

int64_t countLines(const json::Str& text) {
  int64_t feeds = 0;
  char last = '\n';  // an empty text has no unterminated last line
  text.forEachPiece([&](std::string_view piece) {
    feeds += lineFeeds(piece);
    if (!piece.empty()) last = piece.back();
  });
  return feeds + (last == '\n' ? 0 : 1);
}

std::vector<rangePair> changedRanges(const std::vector<hunk>& hunks) {
  // A hunk of n lines holds at most (n + 1) / 2 runs, as each run but the last
  // is closed by a context line. Reserving that bound up front spares a large
  // patch the copies of a growing list; pages never written cost nothing.
  size_t most = 0;
  for (const hunk& h : hunks) most += (h.Lines.size() + 1) / 2;
  std::vector<rangePair> ranges;
  ranges.reserve(most);
  for (const hunk& h : hunks) {
    int64_t cursor = h.NewStart < 1 ? 1 : h.NewStart;  // new-file number of the next line
    bool open = false;
    rangePair run{};
    for (unsigned char marker : h.Lines) {
      switch (marker) {
        case '+':
          if (!open) {
            run = {cursor, 0};
            open = true;
          }
          ++run[1];
          cursor = nextLine(cursor);
          break;
        case '-':
          if (!open) {
            run = {cursor, 0};
            open = true;
          }
          break;
        case '\\':  // a note such as "\ No newline at end of file"
          break;
        default:  // context, an empty line included
          if (open) {
            ranges.push_back(run);
            open = false;
          }
          cursor = nextLine(cursor);
          break;
      }
    }
    if (open) ranges.push_back(run);
  }
  return ranges;
}

}  // namespace quarvo
