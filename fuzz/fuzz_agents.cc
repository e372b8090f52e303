// Fuzzes every agent's translation, chosen by its row, and the files a patch
// names.
//
// Every notice must be a well-formed payload (version 1, a session, a known
// event code) whose store step fits its code, every measured file an absolute
// path named once, and a patch's files must be the paths on its file lines,
// those given whole on an added file's or a moved file's line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "agents/rows.h"
#include "agents/applypatch.h"
#include "check.h"
#include "util/text.h"

namespace {

bool measuredStep(quarvo::storeStep s) {
  return s == quarvo::storeStep::kBefore || s == quarvo::storeStep::kAfter || s == quarvo::storeStep::kDrop;
}

// What every translation's notices must hold, whatever the agent.
void checkInvariants(const quarvo::notices& ns) {
  using quarvo::storeStep;
  static constexpr std::string_view kCodes[] = {"open", "start", "stop", "substop", "close", "pre", "edit"};
  for (size_t i = 0; i < ns.size(); ++i) {
    const quarvo::notice& n = ns[i];
    const quarvo::payload& p = n.p;
    FUZZ_CHECK(p.V == 1);
    // A notice whose session is the one kept for the terminal gets it from
    // the hook run.
    FUZZ_CHECK(!p.S.empty() || n.onTerminal == quarvo::terminalSession::kRecall);
    FUZZ_CHECK(p.N.empty() && p.X == 0);
    FUZZ_CHECK(p.B.has_value() == (p.E == "stop"));
    FUZZ_CHECK(n.job.has_value() <= (n.step == storeStep::kKeep));
    if (n.step == storeStep::kDrop) {
      FUZZ_CHECK(p.E.empty());
    } else {
      FUZZ_CHECK(std::find(std::begin(kCodes), std::end(kCodes), p.E) != std::end(kCodes));
    }
    const bool file = p.E == "pre" || p.E == "edit" || n.step == storeStep::kDrop;
    FUZZ_CHECK(file == !p.F.empty());
    if (file) FUZZ_CHECK(p.F[0] == '/');
    if (n.step == storeStep::kBefore) FUZZ_CHECK(p.E == "pre");
    if (n.step == storeStep::kAfter || n.step == storeStep::kKeep) FUZZ_CHECK(p.E == "edit");
    if (n.step == storeStep::kSweep) FUZZ_CHECK(p.E == "open");
    if (n.step == storeStep::kRemove) FUZZ_CHECK(p.E == "start" || p.E == "close");
    if (n.step == storeStep::kSweepEndTurn) FUZZ_CHECK(p.E == "open");
    if (n.step == storeStep::kEndTurn) FUZZ_CHECK(p.E == "stop");
    // A tool event of an agent with no prompt event leads with its turn notice.
    if (n.step == storeStep::kBeginTurn) {
      FUZZ_CHECK(i == 0 && p.E == "start");
      continue;
    }
    if (!measuredStep(n.step)) {
      FUZZ_CHECK(ns.size() == 1);
      continue;
    }
    // A measured edit: a notice for each file, each named once.
    FUZZ_CHECK(p.F == n.file.path);
    FUZZ_CHECK(p.K.empty() && p.R.empty());
    for (size_t j = ns[0].step == storeStep::kBeginTurn ? 1 : 0; j < i; ++j) {
      FUZZ_CHECK(ns[j].step == n.step);
      FUZZ_CHECK(ns[j].p.F != p.F);
    }
  }
}

}  // namespace

// The first line names the agent's command, or "patch"; the rest is its event,
// or the patch.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t eol = input.find('\n');
  if (eol == std::string_view::npos) return 0;
  const std::string_view name = input.substr(0, eol);
  const std::string_view rest = input.substr(eol + 1);
  if (const quarvo::agent* a = quarvo::findAgent(name)) {
    checkInvariants(a->translate(rest));
    return 0;
  }
  if (name != "patch") return 0;
  // The patch as a JSON string of its bytes, escaped where they must be.
  const std::string doc = testutil::jsonQuoted(rest);
  json::Reader r(doc);
  json::Str patch;
  r.text(patch);
  const std::string text = patch.str();
  for (const quarvo::measuredFile& f : quarvo::patchFiles(patch)) {
    FUZZ_CHECK(!f.path.empty());
    FUZZ_CHECK(text.find(": " + f.path) != std::string::npos);
    FUZZ_CHECK(!f.whole || text.find("*** Add File: " + f.path) != std::string::npos ||
               text.find("*** Move to: " + f.path) != std::string::npos);
  }
  return 0;
}
