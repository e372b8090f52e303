#include "event.h"

#include <string>

namespace quarvo {

namespace {

// One element of the background-task list; only its status is read.
struct task {
  json::Str Status;
};

constexpr json::field<task> kTaskFields[] = {
    {"status", [](json::Reader& r, task& t) { r.text(t.Status); }},
};

}  // namespace

int64_t runningTasks(json::Reader& r) {
  std::vector<task> tasks;
  const bool ok = r.separately([&](json::Reader& r) {
    r.list(tasks, [&](task& t) { r.record(t, kTaskFields); });
  });
  if (!ok) return 0;
  int64_t running = 0;
  for (const task& t : tasks) {
    if (t.Status == "running") ++running;
  }
  return running;
}

const eventKind* kindOf(eventTable table, const json::Str& name) {
  for (const auto& [n, kind] : table) {
    if (name == n) return &kind;
  }
  return nullptr;
}

notices kindNotice(payload&& p, const eventKind& k, int64_t runningTasks) {
  // Built in place: the payload is moved once.
  notices out(1);
  notice& n = out.back();
  n.p = std::move(p);
  n.p.E = k.code;
  if (k.countsTasks) n.p.B = runningTasks;
  n.step = k.step;
  n.onTerminal = k.onTerminal;
  return out;
}

notices measuredNotices(const payload& p, const eventKind& k, std::vector<measuredFile> files) {
  notices out;
  for (measuredFile& f : files) {
    if (!absolutePath(f.path)) continue;
    notice n{p, k.step, std::nullopt, {}, k.onTerminal};
    n.p.E = k.code;
    n.p.F = f.path;
    n.file = std::move(f);
    out.push_back(std::move(n));
  }
  return out;
}

payload beginPayload(const json::Str& session, const json::Str& agent, const json::Str& cwd) {
  payload p;
  p.V = 1;
  p.S = session.str();
  p.A = agent.str();
  p.C = cwd.str();
  return p;
}

void readOriginal(json::Reader& r, original& kind, json::Str& text) {
  switch (r.peek()) {
    case json::Kind::kString:
      kind = original::kText;
      return r.text(text);
    case json::Kind::kNull:
      kind = original::kNull;
      break;
    case json::Kind::kBad:
      break;  // the skip below fails the document
    default:
      kind = original::kOther;
      break;
  }
  text = json::Str();
  r.skip();
}

baseJob contentJob(const json::Str& text) {
  // Each escape of at most six bytes decodes to at least one byte, so a body
  // over six times the limit is too long without looking at it.
  if (text.raw().size() / 6 > kMaxBaseContent) return baseJob{std::string(kHeadNone), {}};
  // Measured before copying, so an oversized text is never copied; a body of at
  // most a third of the limit fits whatever it holds (an invalid byte decodes
  // to three), and needs no measuring.
  if (text.raw().size() > kMaxBaseContent / 3 && text.size() > kMaxBaseContent)
    return baseJob{std::string(kHeadNone), {}};
  return baseJob{std::string(kHeadContent), text.str()};
}

}  // namespace quarvo
