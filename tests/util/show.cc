/*
 * Renders a translation's notices as one comparable line. An event with a single notice prints its
 * marshalled payload with terminal and base annotations. A measured edit (a before, after or drop
 * step) prints the shared payload once with "f" cleared, then each notice's file. Notices that do
 * not fit the expected shape yield a descriptive string instead of throwing, so the table
 * comparison shows them.
 */
#include "util/show.h"

#include <optional>

#include "encode.h"

namespace testutil {

std::string show(const quarvo::notices& ns) {
  using quarvo::storeStep;
  if (ns.empty()) return "none";
  const storeStep step = ns[0].step;
  // Only the first notice's step chooses the layout; the loop below checks that the others agree.
  const bool measured = step == storeStep::kBefore || step == storeStep::kAfter || step == storeStep::kDrop;
  if (!measured) {
    if (ns.size() != 1) return std::to_string(ns.size()) + " notices for an event that is not a measured edit";
    std::string out = quarvo::marshal(ns[0].p);
    if (ns[0].onTerminal == quarvo::terminalSession::kRecord) out += " terminal=record";
    if (ns[0].onTerminal == quarvo::terminalSession::kRecall) out += " terminal=recall";
    if (const std::optional<quarvo::baseJob>& job = ns[0].job) {
      std::string_view head = job->head;
      constexpr std::string_view kTag = "QUARVO-BASE 1 ";
      // The tag and trailing newline are stripped only when both are present, so "QUARVO-BASE 1
      // file\n" shows as base=file, and any other head is shown whole.
      if (head.starts_with(kTag) && head.ends_with('\n'))
        head = head.substr(kTag.size(), head.size() - kTag.size() - 1);
      out += " base=" + std::string(head);
      if (!job->content.empty()) {
        out += " ";
        quarvo::appendQuoted(out, job->content);
      }
    }
    return out;
  }
  quarvo::payload common = ns[0].p;
  common.F.clear();
  std::string out = quarvo::marshal(common);
  out += step == storeStep::kBefore ? " measure=before" : step == storeStep::kAfter ? " measure=after" : " measure=drop";
  for (const quarvo::notice& n : ns) {
    quarvo::payload p = n.p;
    p.F.clear();
    // Each notice must match the first in step and in its marshalled payload without F, carry no
    // job, and name in F the path of its measured file.
    if (n.step != step || quarvo::marshal(p) != quarvo::marshal(common) || n.job || n.p.F != n.file.path)
      return "notices that differ in more than their file";
    const quarvo::measuredFile& f = n.file;
    out += " " + f.path + (f.whole ? "(whole)" : "");
    if (!f.ranges) continue;
    quarvo::payload r;
    r.R = *f.ranges;
    const std::string json = quarvo::marshal(r);
    // Marshals a payload holding only R and keeps the text from "r": up to, but not including, the
    // final character, so {"r":X} gives "r":X.
    out += json.substr(json.find("\"r\":"), json.size() - json.find("\"r\":") - 1);
  }
  return out;
}

}  // namespace testutil
