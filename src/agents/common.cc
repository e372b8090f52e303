/*
 * Shared lookups for the translations: a tool name found in a list, a diff's changed new-line
 * ranges, and an edit's baseline.
 */
#include "agents/common.h"

#include <string>

#include "agents/unidiff.h"
#include "ranges.h"

namespace quarvo {

std::string_view listedName(const json::Str& name, std::span<const std::string_view> names) {
  for (std::string_view n : names) {
    if (name == n) return n;
  }
  return {};
}

std::optional<std::vector<rangePair>> diffRanges(const std::optional<json::Str>& diff) {
  if (!diff) return std::nullopt;
  std::optional<std::vector<hunk>> hunks = diffHunks(*diff);
  if (!hunks) return std::nullopt;
  return changedRanges(*hunks);
}

std::optional<baseJob> editBaseline(bool created, original kind, const json::Str& text) {
  // Created wins over kind: a made file's baseline is the absent head, whatever text was sent.
  if (created) return baseJob{std::string(kHeadAbsent), {}};
  if (kind == original::kText) return contentJob(text);
  return std::nullopt;
}

}  // namespace quarvo
