#include "util/show.h"

#include "encode.h"

namespace testutil {

std::string show(const quarvo::translation& t) {
  if (!t.p) return t.job ? "none, yet a snapshot record" : "none";
  std::string out = quarvo::marshal(*t.p);
  if (t.job) {
    std::string_view head = t.job->head;
    constexpr std::string_view kTag = "QUARVO-BASE 1 ";
    if (head.starts_with(kTag) && head.ends_with('\n'))
      head = head.substr(kTag.size(), head.size() - kTag.size() - 1);
    out += " base=" + std::string(head);
    if (!t.job->content.empty()) {
      out += " ";
      quarvo::appendQuoted(out, t.job->content);
    }
  }
  constexpr const char* kMeasures[] = {"", "before", "after", "drop"};
  if (t.measure != quarvo::measureAction::kNone) {
    out += std::string(" measure=") + kMeasures[int(t.measure)];
    for (const quarvo::measuredFile& f : t.files) {
      out += " " + f.path + (f.whole ? "(whole)" : "");
      if (!f.ranges) continue;
      quarvo::payload r;
      r.R = *f.ranges;
      const std::string json = quarvo::marshal(r);
      out += json.substr(json.find("\"r\":"), json.size() - json.find("\"r\":") - 1);
    }
  }
  return out;
}

}  // namespace testutil
