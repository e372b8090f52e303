// Micro-benchmarks of the hot paths: decoding a string-heavy and a
// structure-heavy event, the whole translation, changed line ranges and the
// output line. Bytes per second count the bytes of the document decoded, per
// second of CPU time.
#include <benchmark/benchmark.h>

#include <string>

#include "agents/claude.h"
#include "encode.h"
#include "events.h"
#include "json.h"
#include "measure.h"

namespace {

const std::string& write32() {
  static const std::string doc = bench::write32Event();
  return doc;
}
const std::string& edit8() {
  static const std::string doc = bench::edit8Event();
  return doc;
}
const std::string& stop() {
  static const std::string doc = bench::stopEvent();
  return doc;
}
const std::string& edit() {
  static const std::string doc = bench::editEvent();
  return doc;
}

// A benchmark whose input does not decode measures nothing: say so.
bool decodes(benchmark::State& state, std::string_view doc) {
  quarvo::hookInput in;
  if (quarvo::decodeHookInput(doc, in)) return true;
  state.SkipWithError("the event does not decode");
  return false;
}

void DecodeHookInput(benchmark::State& state, const std::string& doc) {
  if (!decodes(state, doc)) return;
  for (auto _ : state) {
    quarvo::hookInput in;
    bool ok = quarvo::decodeHookInput(doc, in);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(in);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

// The text of the tool_response member of `doc`, which must decode.
struct responseText {
  std::string_view text;
};
constexpr json::field<responseText> kResponseText[] = {
    {"tool_response", [](json::Reader& r, responseText& m) { r.raw(m.text); }},
};
std::string_view toolResponseOf(const std::string& doc) {
  responseText m;
  json::decode(doc, m, [&](json::Reader& r) { r.record(m, kResponseText); });
  return m.text;
}

void BM_DecodeStringHeavy(benchmark::State& state) { DecodeHookInput(state, write32()); }
BENCHMARK(BM_DecodeStringHeavy)->Unit(benchmark::kMillisecond);

// Unescaping the 16 MiB tool_input.content into one string.
void BM_UnescapeStringHeavy(benchmark::State& state) {
  if (!decodes(state, write32())) return;
  quarvo::hookInput in;
  quarvo::decodeHookInput(write32(), in);
  const quarvo::toolInput& ti = in.Input;
  if (!ti.Content) return state.SkipWithError("no content");
  for (auto _ : state) {
    std::string text;
    ti.Content->appendTo(text);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ti.Content->raw().size()));
}
BENCHMARK(BM_UnescapeStringHeavy)->Unit(benchmark::kMillisecond);

void BM_DecodeStructureHeavy(benchmark::State& state) { DecodeHookInput(state, edit8()); }
BENCHMARK(BM_DecodeStructureHeavy)->Unit(benchmark::kMillisecond);

// The tool response with its tens of thousands of hunks bound to records.
void BM_DecodeStructureHeavyResponse(benchmark::State& state) {
  if (!decodes(state, edit8())) return;
  const std::string_view doc = toolResponseOf(edit8());
  for (auto _ : state) {
    quarvo::toolResponse resp;
    bool ok = quarvo::decodeToolResponse(doc, resp);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(resp);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_DecodeStructureHeavyResponse)->Unit(benchmark::kMillisecond);

// The whole translation (every decode, ranges, snapshot record) of one event.
void Translate(benchmark::State& state, const std::string& doc) {
  if (!decodes(state, doc)) return;
  if (quarvo::translateClaude(doc).empty()) return state.SkipWithError("no payload");
  for (auto _ : state) {
    quarvo::notices t = quarvo::translateClaude(doc);
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
void BM_TranslateStringHeavy(benchmark::State& state) { Translate(state, write32()); }
BENCHMARK(BM_TranslateStringHeavy)->Unit(benchmark::kMillisecond);
void BM_TranslateStructureHeavy(benchmark::State& state) { Translate(state, edit8()); }
BENCHMARK(BM_TranslateStructureHeavy)->Unit(benchmark::kMillisecond);
void BM_TranslateStop(benchmark::State& state) { Translate(state, stop()); }
BENCHMARK(BM_TranslateStop)->Unit(benchmark::kMicrosecond);
void BM_TranslateEdit(benchmark::State& state) { Translate(state, edit()); }
BENCHMARK(BM_TranslateEdit)->Unit(benchmark::kMicrosecond);

// changedRanges over the structure-heavy patch; items are patch lines.
void BM_ChangedRanges(benchmark::State& state) {
  if (!decodes(state, edit8())) return;
  quarvo::toolResponse resp;
  if (!quarvo::decodeToolResponse(toolResponseOf(edit8()), resp) || !resp.StructuredPatch)
    return state.SkipWithError("no structured patch");
  int64_t lines = 0;
  for (const quarvo::hunk& h : *resp.StructuredPatch) lines += int64_t(h.Lines.size());
  for (auto _ : state) {
    std::vector<quarvo::rangePair> r = quarvo::changedRanges(*resp.StructuredPatch);
    benchmark::DoNotOptimize(r.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * lines);
  state.SetLabel(std::to_string(resp.StructuredPatch->size()) + " hunks " + std::to_string(lines) +
                 " lines");
}
BENCHMARK(BM_ChangedRanges)->Unit(benchmark::kMillisecond);

const quarvo::linkKey kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                              17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// Shedding and encodeLine of the payload that `doc` translates to, signed;
// each iteration works on a fresh copy, since shedding changes it.
void EncodeLine(benchmark::State& state, const std::string& doc) {
  if (!decodes(state, doc)) return;
  quarvo::notices t = quarvo::translateClaude(doc);
  if (t.empty()) return state.SkipWithError("no payload");
  t[0].p.N = "0123456789abcdef0123456789abcdef";  // as if a snapshot was stored
  for (auto _ : state) {
    quarvo::payload p = t[0].p;
    std::optional<std::string> line;
    if (quarvo::shedToFit(p, &kKey)) line = quarvo::encodeLine(p, &kKey);
    benchmark::DoNotOptimize(line);
  }
  state.SetLabel(std::to_string(t[0].p.R.size()) + " ranges");
}
void BM_EncodeLineStop(benchmark::State& state) { EncodeLine(state, stop()); }
BENCHMARK(BM_EncodeLineStop)->Unit(benchmark::kMicrosecond);
// Tens of thousands of ranges: capped to 64 (and shed further should the line
// still not fit).
void BM_EncodeLineManyRanges(benchmark::State& state) { EncodeLine(state, edit8()); }
BENCHMARK(BM_EncodeLineManyRanges)->Unit(benchmark::kMicrosecond);

// The line diff of an edit measured from the file: a 100,000-line file (about
// 1.2 MB) with two lines changed far apart, and with every line changed, which
// is beyond the diff's cost bound and reported as one run.
std::string numberedLines(const char* word) {
  std::string text;
  for (int i = 1; i <= 100000; ++i) text += std::string(word) + " " + std::to_string(i) + "\n";
  return text;
}
void BM_DiffTwoChangesIn100kLines(benchmark::State& state) {
  const std::string before = numberedLines("line");
  std::string after = before;
  after.replace(after.find("line 10\n"), 4, "LINE");
  after.replace(after.find("line 99990\n"), 4, "LINE");
  for (auto _ : state) benchmark::DoNotOptimize(quarvo::diffRanges(before, after));
  state.SetLabel(std::to_string(quarvo::diffRanges(before, after).size()) + " ranges");
}
BENCHMARK(BM_DiffTwoChangesIn100kLines)->Unit(benchmark::kMillisecond);
void BM_DiffEveryLineOf100k(benchmark::State& state) {
  const std::string before = numberedLines("line"), after = numberedLines("LINE");
  for (auto _ : state) benchmark::DoNotOptimize(quarvo::diffRanges(before, after));
  state.SetLabel(std::to_string(quarvo::diffRanges(before, after).size()) + " ranges");
}
BENCHMARK(BM_DiffEveryLineOf100k)->Unit(benchmark::kMillisecond);
// Near the cost bound: 8,000 lines, every eighth changed (a distance of 2,000).
void BM_DiffAtTheBound(benchmark::State& state) {
  std::string before, after;
  for (int i = 1; i <= 8000; ++i) {
    before += "line " + std::to_string(i) + "\n";
    after += (i % 8 == 0 ? "LINE " : "line ") + std::to_string(i) + "\n";
  }
  for (auto _ : state) benchmark::DoNotOptimize(quarvo::diffRanges(before, after));
  state.SetLabel(std::to_string(quarvo::diffRanges(before, after).size()) + " ranges");
}
BENCHMARK(BM_DiffAtTheBound)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
