// Baseline snapshots: what to keep of a file before an edit, and the store
// that keeps it under <state>/base/<session id>/<snapshot name>.
//
// A snapshot file is one head line ("QUARVO-BASE 1 <kind>\n") followed, for the
// kind "content", by the file's previous bytes. Files are published complete:
// written under an exclusive temporary name, then hard-linked to a final name
// that is never replaced. All work below the state directory goes through
// directory descriptors opened without following symbolic links.
#ifndef QUARVO_SNAPSHOTS_H_
#define QUARVO_SNAPSHOTS_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <time.h>
#include <cstdint>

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

// Two ways of publishing a file, each chosen for what may stand at its name:
//
// - A snapshot (writeBase) is linked, never replaced: written whole under an
//   exclusive temporary name, then hard-linked to its final name. The first
//   snapshot since the prompt is the one the terminal compares against, so a
//   later edit must not overwrite it, and two runs racing for it both end with
//   the one that got there first.
// - A pending copy (writePending) is renamed, replacing: written whole under an
//   exclusive temporary name, then renamed over its name. It is the file as it
//   was just before the edit now under way, so the newest must win.
//
// Either way a reader sees a whole file or none. A run killed in between
// leaves at most one temporary file (".<name>.<12 hex digits>") in the
// session's directory, which goes with that directory when the session is
// removed or swept; no final name ever holds part of a file.

// Publishes `job` as the snapshot of `filePath` in the session's directory
// under `stateDir`/base; returns the snapshot name, or "" when nothing was
// stored. An entry already at the final name counts as the snapshot and is
// left untouched.
std::string writeBase(int stateDir, std::string_view session, std::string_view filePath,
                      const baseJob& job);

// The snapshot name of `filePath` when a snapshot of it is kept in the
// session's directory, else "". Nothing is created.
std::string baseKept(int stateDir, std::string_view session, std::string_view filePath);

// Keeps `job` as the pending copy of `filePath`: the file as it was before an
// edit that is under way, for measuring the edit once it is done. It lies in
// the session's directory under a name that no snapshot has ("." + snapshot
// name + ".pending"), written whole under a temporary name and renamed into
// place, replacing an earlier one; so it goes with its session. True when kept.
bool writePending(int stateDir, std::string_view session, std::string_view filePath,
                  const baseJob& job);

// Takes the pending copy of `filePath` out of the session's directory: its
// record, or nothing when there is none or it cannot be read. It is removed
// in either case.
std::optional<baseJob> takePending(int stateDir, std::string_view session,
                                   std::string_view filePath);

// Makes the directory `name` in `dir` (mode 0700) unless it exists; a
// descriptor of it when it is a real directory (not a symbolic link)
// afterwards, else -1.
int ensureDir(int dir, const char* name);

// Removes the session directories under `stateDir`/base, other than
// `session`, whose modification time is more than 24 hours before `now`.
void sweepBases(int stateDir, std::string_view session, wallTime now);

// Removes the session's directory under `stateDir`/base with everything below
// it; a symbolic link in its place is removed as a link.
void removeSession(int stateDir, std::string_view session);

// The turns of an agent with no prompt event. A turn under way is a session
// directory without the mark ".ended" (a directory, a name no snapshot has):
// endTurn sets the mark, and beginTurn takes it and empties the directory, so
// the snapshots of a turn stay readable until the next one begins.

// Marks the session's turn as ended when its directory exists (a session
// without one has no turn under way).
void endTurn(int stateDir, std::string_view session);

// Begins a turn of the session unless one is under way: true when this call
// began it (the session had no directory, made now where it can be, or this
// call took the mark of an ended turn, the directory then emptied of the last
// turn's snapshots and pending copies); false when a turn is under way, the
// session id names no directory, or a directory there cannot be opened or
// its mark taken (the next call decides).
bool beginTurn(int stateDir, std::string_view session);

// One session directory of the store, as listStore reads it.
struct storedSession {
  std::string name;
  struct timespec modified;  // the directory's modification time
  uintmax_t bytes = 0;       // the sizes of its regular files added up
};

// The session directories under `stateDir`/base (no symbolic link followed),
// in the order the directory lists them; empty when there is no store.
std::vector<storedSession> listStore(int stateDir);

// 32 lowercase hex digits: the first 16 bytes of SHA-256 over `filePath`.
std::string baseName(std::string_view filePath);

// Whether `session` (1 to 128 of [A-Za-z0-9_-]) may name a directory.
bool sessionDirOK(std::string_view session);

}  // namespace quarvo

#endif  // QUARVO_SNAPSHOTS_H_
