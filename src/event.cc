#include "event.h"

#include <string>

namespace quarvo {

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
