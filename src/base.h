// Baseline snapshots: what to keep of a file before an edit, and the store
// that keeps it under <state>/base/<session id>/<snapshot name>.
//
// A snapshot file is one head line ("QUARVO-BASE 1 <kind>\n") followed, for the
// kind "content", by the file's previous bytes. Files are published complete:
// written under an exclusive temporary name, then hard-linked to a final name
// that is never replaced. All work below the state directory goes through
// directory descriptors opened without following symbolic links.
#ifndef QUARVO_BASE_H_
#define QUARVO_BASE_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "encode.h"
#include "json.h"

namespace quarvo {

// What to store for one edit: the head line (its line feed included) and the
// previous content (empty for the kinds "absent" and "none").
struct baseJob {
  std::string head;
  std::string content;
};

inline constexpr std::string_view kHeadContent = "QUARVO-BASE 1 content\n";
inline constexpr std::string_view kHeadAbsent = "QUARVO-BASE 1 absent\n";
inline constexpr std::string_view kHeadNone = "QUARVO-BASE 1 none\n";
// Largest previous content stored, in decoded UTF-8 bytes (inclusive).
inline constexpr size_t kMaxBaseContent = 2097152;

using wallTime = std::chrono::system_clock::time_point;

// The snapshot record for a finished edit of `toolName`, from the response's
// `type` and the raw JSON text of its `originalFile` as the decoder captured
// it (a well-formed value, "null" for null; empty when absent).
std::optional<baseJob> baseOf(std::string_view toolName, const json::Str& type,
                              std::string_view originalFile);

// The record for a previous text `text`: kind "content" holding its decoded
// bytes, or kind "none" when they are more than kMaxBaseContent.
// Inline, so that baseOf, on every edit's road, pays no call for it.
inline std::optional<baseJob> contentJob(const json::Str& text) {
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

// Acts on the payload's event code: "edit" stores `job` and sets p.N, "open"
// sweeps stale sessions, "start"/"close" remove the session's directory.
void keepBase(const std::string& stateDir, payload& p, const std::optional<baseJob>& job,
              wallTime now);

// Publishes `job` as the snapshot of `filePath` in the session's directory under
// `baseDir`; returns the snapshot name, or "" when nothing was stored. An entry
// already at the final name counts as the snapshot and is left untouched.
std::string writeBase(const std::string& baseDir, std::string_view session,
                      std::string_view filePath, const baseJob& job);

// Makes the single directory level `path` (mode 0700) unless it exists; true
// when it is a real directory (not a symbolic link) afterwards.
bool ensureDir(const std::string& path);

// Removes the session directories under `baseDir`, other than `session`, whose
// modification time is more than 24 hours before `now`.
void sweepBases(const std::string& baseDir, std::string_view session, wallTime now);

// 32 lowercase hex digits: the first 16 bytes of SHA-256 over `filePath`.
std::string baseName(std::string_view filePath);

// Whether `session` (1 to 128 of [A-Za-z0-9_-]) may name a directory.
bool sessionDirOK(std::string_view session);

}  // namespace quarvo

#endif  // QUARVO_BASE_H_
