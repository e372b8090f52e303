// The steps the translations take alike, beyond those of event.h that the hook
// run shares: decoding an event's record, a tool member that starts afresh,
// a tool name out of a list, a unified diff's changed ranges and the baseline
// of an agent that says whether the tool made the file.
#ifndef QUARVO_AGENTS_COMMON_H_
#define QUARVO_AGENTS_COMMON_H_

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "encode.h"
#include "event.h"
#include "json.h"
#include "snapshots.h"

namespace quarvo {

// Decodes `doc` as one record bound through `fields`; true when the decode met
// no error (on a syntax error `out` is reset, as json::decode does).
template <class T, size_t N>
bool decodeRecord(std::string_view doc, T& out, const json::field<T> (&fields)[N]) {
  return json::decode(doc, out, [&](json::Reader& r) { r.record(out, fields); });
}

// Binds a tool member (tool_input, tool_response) at the cursor into `part`,
// which each occurrence starts afresh (reset first), so the last one wins; its
// type errors do not count against the event. True when it met no type error.
template <class T, size_t N>
bool freshRecord(json::Reader& r, T& part, const json::field<T> (&fields)[N]) {
  part = T{};
  return r.separately([&](json::Reader& r) { r.record(part, fields); });
}

// The entry of `names` that `name` spells byte for byte, or empty when it is none.
std::string_view listedName(const json::Str& name, std::span<const std::string_view> names);

// The ranges of new lines that unified diff `diff` changes (changedRanges over
// diffHunks), or nothing when it is absent or not a diff.
std::optional<std::vector<rangePair>> diffRanges(const std::optional<json::Str>& diff);

// The baseline of a finished edit by an agent that says whether the tool made
// the file (`created`) and gives the previous content (`kind`, `text`): absent
// for a made file, the content for a text, otherwise none to keep.
std::optional<baseJob> editBaseline(bool created, original kind, const json::Str& text);

}  // namespace quarvo

#endif  // QUARVO_AGENTS_COMMON_H_
