#include "snapshots.h"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "snapshots_internal.h"
#include "sys.h"
#include "tempfile.h"

namespace quarvo {

namespace internal {
writeFunc snapshotWrite = ::write;
}  // namespace internal

namespace {

// Every directory below the state directory is opened with these flags, so a
// symbolic link in its place makes the open fail instead of being followed.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

constexpr int64_t kSweepAgeNs = int64_t{24} * 3600 * 1000000000;

// Removal keeps one open directory per level; deeper levels are left alone so
// that a hostile tree cannot exhaust descriptors or memory.
constexpr size_t kMaxRemoveDepth = 128;

int openDirAt(int dirFd, const char* name) {
  return sys::retry([&] { return ::openat(dirFd, name, kDirFlags); });
}

DIR* openDirStreamAt(int dirFd, const char* name) {
  int fd = openDirAt(dirFd, name);
  if (fd < 0) return nullptr;
  DIR* d = sys::openDirStream(fd);
  if (!d) sys::closeFd(fd);
  return d;
}

// The next entry of `d`, nullptr at the end or on an error (errno tells which:
// 0 at the end). A listing interrupted by a signal is resumed.
dirent* nextEntry(DIR* d) {
  dirent* e;
  do {
    errno = 0;
    e = ::readdir(d);
  } while (e == nullptr && errno == EINTR);
  return e;
}

bool isDots(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Removes the directory `name` in `dirFd` with everything below it, level by
// level through descriptors, never following a symbolic link: links are
// removed as links. With `unlinkOther`, a non-directory at `name` itself is
// removed too. Failures are ignored.
void removeTree(int dirFd, const char* name, bool unlinkOther) {
  struct Level {
    DIR* dir;
    std::string name;
  };
  DIR* root = openDirStreamAt(dirFd, name);
  if (!root) {
    if (unlinkOther && (errno == ELOOP || errno == ENOTDIR))
      sys::retry([&] { return ::unlinkat(dirFd, name, 0); });
    return;
  }
  std::vector<Level> stack;
  stack.push_back({root, name});
  while (!stack.empty()) {
    int fd = ::dirfd(stack.back().dir);
    dirent* e = nextEntry(stack.back().dir);
    if (!e) {
      std::string done = std::move(stack.back().name);
      ::closedir(stack.back().dir);
      stack.pop_back();
      int parent = stack.empty() ? dirFd : ::dirfd(stack.back().dir);
      sys::retry([&] { return ::unlinkat(parent, done.c_str(), AT_REMOVEDIR); });
      continue;
    }
    if (isDots(e->d_name)) continue;
    if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) {
      if (sys::retry([&] { return ::unlinkat(fd, e->d_name, 0); }) == 0) continue;
      if (errno != EISDIR && errno != EPERM) continue;  // else a directory after all
    }
    if (stack.size() >= kMaxRemoveDepth) continue;
    if (DIR* sub = openDirStreamAt(fd, e->d_name)) {
      stack.push_back({sub, e->d_name});
    } else if (errno == ELOOP || errno == ENOTDIR) {
      sys::retry([&] { return ::unlinkat(fd, e->d_name, 0); });
    }
  }
}

// Whether a modification time lies strictly more than 24 hours before `nowNs`.
bool olderThanADay(const struct timespec& mtime, int64_t nowNs) {
  int64_t mtimeNs;
  if (__builtin_mul_overflow(int64_t{mtime.tv_sec}, int64_t{1000000000}, &mtimeNs) ||
      __builtin_add_overflow(mtimeNs, int64_t{mtime.tv_nsec}, &mtimeNs))
    return mtime.tv_sec < 0;  // beyond the range: far past is old, far future is not
  int64_t age;
  if (__builtin_sub_overflow(nowNs, mtimeNs, &age)) return mtimeNs < 0;
  return age > kSweepAgeNs;
}

bool entryExists(int dirFd, const char* name) {
  struct stat st;
  return sys::retry([&] { return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW); }) == 0;
}

// Writes `job` to a new file in the session directory `dir` under an
// exclusive temporary name ("." + `name` + "." + 12 random hex digits); the
// temporary name, or "" with nothing left behind.
std::string writeTemp(int dir, const std::string& name, const baseJob& job) {
  tempfile::options opts;
  opts.write = internal::snapshotWrite;
  return tempfile::writeTemp(dir, name, {job.head, job.content}, opts);
}

// Publishes `job` as `name` in the session directory `dir`: written and closed
// under an exclusive temporary name, then hard-linked to `name`, which is
// never replaced. True when an entry stands at `name` afterwards.
bool publish(int dir, const std::string& name, const baseJob& job) {
  if (entryExists(dir, name.c_str())) return true;
  const std::string temp = writeTemp(dir, name, job);
  return !temp.empty() && tempfile::linkNew(dir, temp, name);
}

// The name of a file's pending copy in its session directory.
std::string pendingName(std::string_view filePath) {
  return "." + baseName(filePath) + ".pending";
}

// The session's directory under `stateDir`/base, made when `make`; -1 when
// the session id is not usable or a level is missing or not a real directory.
inline int sessionDir(int stateDir, std::string_view session, bool make) {
  if (!sessionDirOK(session)) return -1;
  const std::string name(session);
  if (!make) {
    sys::Fd base(openDirAt(stateDir, "base"));
    return base.ok() ? openDirAt(base.get(), name.c_str()) : -1;
  }
  sys::Fd base(ensureDir(stateDir, "base"));
  return base.ok() ? ensureDir(base.get(), name.c_str()) : -1;
}

}  // namespace

std::string writeBase(int stateDir, std::string_view session, std::string_view filePath,
                      const baseJob& job) {
  sys::Fd dir(sessionDir(stateDir, session, true));
  if (!dir.ok()) return {};
  std::string name = baseName(filePath);
  return publish(dir.get(), name, job) ? name : std::string();
}

std::string baseKept(int stateDir, std::string_view session, std::string_view filePath) {
  sys::Fd dir(sessionDir(stateDir, session, false));
  if (!dir.ok()) return {};
  std::string name = baseName(filePath);
  return entryExists(dir.get(), name.c_str()) ? name : std::string();
}

bool writePending(int stateDir, std::string_view session, std::string_view filePath,
                  const baseJob& job) {
  sys::Fd dir(sessionDir(stateDir, session, true));
  if (!dir.ok()) return false;
  const std::string name = pendingName(filePath);
  const std::string temp = writeTemp(dir.get(), name, job);
  return !temp.empty() && tempfile::renameOver(dir.get(), temp, name);
}

std::optional<baseJob> takePending(int stateDir, std::string_view session,
                                   std::string_view filePath) {
  sys::Fd dir(sessionDir(stateDir, session, false));
  if (!dir.ok()) return std::nullopt;
  const std::string name = pendingName(filePath);
  std::string bytes;
  const bool read = sys::readFileAt(dir.get(), name.c_str(), kHeadContent.size() + kMaxBaseContent,
                                    sys::links::kRefuse, &bytes);
  sys::retry([&] { return ::unlinkat(dir.get(), name.c_str(), 0); });
  if (!read) return std::nullopt;
  for (std::string_view head : {kHeadContent, kHeadAbsent, kHeadNone}) {
    if (!bytes.starts_with(head)) continue;
    if (head != kHeadContent && bytes.size() != head.size()) return std::nullopt;
    bytes.erase(0, head.size());
    return baseJob{std::string(head), std::move(bytes)};
  }
  return std::nullopt;
}

int ensureDir(int dir, const char* name) {
  if (sys::retry([&] { return ::mkdirat(dir, name, 0700); }) != 0 && errno != EEXIST) return -1;
  return openDirAt(dir, name);
}

void sweepBases(int stateDir, std::string_view session, wallTime now) {
  const int base = openDirAt(stateDir, "base");
  if (base < 0) return;
  DIR* d = sys::openDirStream(base);
  if (!d) {
    sys::closeFd(base);
    return;
  }
  // The whole listing comes first: a listing that fails part way removes nothing.
  std::vector<std::string> dirs;
  bool complete = true;
  for (;;) {
    dirent* e = nextEntry(d);
    if (!e) {
      complete = errno == 0;
      break;
    }
    if ((e->d_type == DT_DIR || e->d_type == DT_UNKNOWN) && !isDots(e->d_name))
      dirs.emplace_back(e->d_name);
  }
  if (complete) {
    int64_t nowNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    for (const std::string& name : dirs) {
      if (name == session) continue;
      struct stat st;
      if (sys::retry([&] { return ::fstatat(base, name.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) != 0)
        continue;
      if (S_ISDIR(st.st_mode) && olderThanADay(sys::modTime(st), nowNs))
        removeTree(base, name.c_str(), false);
    }
  }
  ::closedir(d);
}

void removeSession(int stateDir, std::string_view session) {
  if (!sessionDirOK(session)) return;
  // Nothing happens when the base directory is not a real directory.
  sys::Fd base(openDirAt(stateDir, "base"));
  if (!base.ok()) return;
  const std::string name(session);
  removeTree(base.get(), name.c_str(), true);
}

namespace {

constexpr char kTurnEnded[] = ".ended";

}  // namespace

void endTurn(int stateDir, std::string_view session) {
  sys::Fd dir(sessionDir(stateDir, session, false));
  if (dir.ok()) sys::retry([&] { return ::mkdirat(dir.get(), kTurnEnded, 0700); });
}

bool beginTurn(int stateDir, std::string_view session) {
  if (!sessionDirOK(session)) return false;
  // A session with no directory has no turn under way, also when none can be
  // made now (the turn then begins for the terminal, and its first edit that
  // stores a snapshot makes the directory). Where a call fails, the next one
  // says what is there.
  sys::Fd base(openDirAt(stateDir, "base"));
  if (!base.ok()) {
    const bool made = sys::retry([&] { return ::mkdirat(stateDir, "base", 0700); }) == 0;
    base = sys::Fd(openDirAt(stateDir, "base"));
    if (!base.ok()) return made || errno == ENOENT;
  }
  const std::string name(session);
  if (sys::retry([&] { return ::mkdirat(base.get(), name.c_str(), 0700); }) == 0) return true;
  // A directory there that cannot be opened or whose mark cannot be taken
  // leaves the question to the next tool event.
  sys::Fd dir(openDirAt(base.get(), name.c_str()));
  if (!dir.ok()) return errno == ENOENT;
  // Of two runs racing for the mark, one takes it.
  if (sys::retry([&] { return ::unlinkat(dir.get(), kTurnEnded, AT_REMOVEDIR); }) != 0) return false;
  DIR* d = sys::openDirStream(dir.release());
  if (!d) return true;
  // The whole listing first, then each entry removed (a directory as a tree).
  std::vector<std::string> names;
  while (dirent* e = nextEntry(d)) {
    if (!isDots(e->d_name)) names.emplace_back(e->d_name);
  }
  const int fd = ::dirfd(d);
  for (const std::string& n : names) {
    if (sys::retry([&] { return ::unlinkat(fd, n.c_str(), 0); }) != 0 && (errno == EISDIR || errno == EPERM))
      removeTree(fd, n.c_str(), false);
  }
  ::closedir(d);
  return true;
}

std::string baseName(std::string_view filePath) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(filePath.data()),
                     filePath.size());
  char hex[33];
  sodium_bin2hex(hex, sizeof hex, digest, 16);
  return hex;
}

bool sessionDirOK(std::string_view session) {
  if (session.empty() || session.size() > 128) return false;
  for (char c : session) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace quarvo

namespace quarvo {

namespace {

// The names in the directory `name` of `dirFd` (no link followed), "." and
// ".." left out; nothing when it cannot be listed whole.
std::vector<std::string> namesIn(int dirFd, const char* name) {
  std::vector<std::string> names;
  DIR* d = openDirStreamAt(dirFd, name);
  if (!d) return names;
  while (dirent* e = nextEntry(d)) {
    if (!isDots(e->d_name)) names.emplace_back(e->d_name);
  }
  if (errno != 0) names.clear();
  ::closedir(d);
  return names;
}

}  // namespace

std::vector<storedSession> listStore(int stateDir) {
  std::vector<storedSession> sessions;
  sys::Fd base(openDirAt(stateDir, "base"));
  if (!base.ok()) return sessions;
  for (std::string& name : namesIn(base.get(), ".")) {
    struct stat st;
    if (sys::retry([&] { return ::fstatat(base.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) != 0 ||
        !S_ISDIR(st.st_mode))
      continue;
    storedSession s{std::move(name), sys::modTime(st), 0};
    sys::Fd dir(openDirAt(base.get(), s.name.c_str()));
    if (dir.ok()) {
      for (const std::string& file : namesIn(dir.get(), ".")) {
        struct stat f;
        if (sys::retry([&] { return ::fstatat(dir.get(), file.c_str(), &f, AT_SYMLINK_NOFOLLOW); }) == 0 &&
            S_ISREG(f.st_mode))
          s.bytes += uintmax_t(f.st_size);
      }
    }
    sessions.push_back(std::move(s));
  }
  return sessions;
}

}  // namespace quarvo
