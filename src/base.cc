#include "base.h"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base_internal.h"
#include "sys.h"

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

// Makes `name` in `dirFd` (mode 0700) unless it exists; returns a descriptor
// of it when it is a real directory afterwards, else -1.
int ensureDirAt(int dirFd, const char* name) {
  if (sys::retry([&] { return ::mkdirat(dirFd, name, 0700); }) != 0 && errno != EEXIST) return -1;
  return openDirAt(dirFd, name);
}

// Opens the directory holding the last element of `path` (following links:
// the state directory may be one) and stores that element in `leaf`.
int openParent(std::string_view path, std::string* leaf) {
  if (path.empty()) return -1;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  std::string parent;
  if (slash == std::string_view::npos) {
    parent = ".";
    *leaf = path;
  } else {
    parent = slash == 0 ? "/" : std::string(path.substr(0, slash));
    *leaf = path.substr(slash + 1);
  }
  if (leaf->empty()) *leaf = ".";  // the path is the root
  return sys::retry(
      [&] { return ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC); });
}

// A descriptor of the directory `path`, whose last element must be a real
// directory (it is made first when `create`); -1 otherwise.
int openLastDir(std::string_view path, bool create) {
  std::string leaf;
  int parent = openParent(path, &leaf);
  if (parent < 0) return -1;
  int fd = create ? ensureDirAt(parent, leaf.c_str()) : openDirAt(parent, leaf.c_str());
  sys::closeFd(parent);
  return fd;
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

bool writeFull(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n =
        sys::retry([&] { return internal::snapshotWrite(fd, data.data(), data.size()); });
    if (n <= 0) return false;
    data.remove_prefix(size_t(n));
  }
  return true;
}

// libsodium aborts the process when its random source fails once it has
// started (getrandom(2) returning an error). A snapshot is not worth a crash:
// the misuse handler jumps back into randomSuffix, which gives the snapshot up.
// libsodium's internal lock is then still held, so nothing that takes it
// (sodium_init and the like) may run again in this process; hashing, HMAC and
// the encoders do not take it.
jmp_buf* randomFailure = nullptr;

void onSodiumMisuse() {
  if (randomFailure != nullptr) longjmp(*randomFailure, 1);
}

// 12 lowercase hex digits from 6 fresh random bytes; "" when the random
// source fails.
std::string randomSuffix() {
  static bool broken = false;
  if (broken) return {};
  unsigned char bytes[6];
  jmp_buf failure;
  if (setjmp(failure) != 0) {
    randomFailure = nullptr;
    broken = true;
    return {};
  }
  randomFailure = &failure;
  sodium_set_misuse_handler(onSodiumMisuse);
  const bool ready = sodium_init() >= 0;
  if (ready) randombytes_buf(bytes, sizeof bytes);
  randomFailure = nullptr;
  if (!ready) return {};
  char hex[2 * sizeof bytes + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

// Publishes `job` as `name` in the session directory `dir`: written and closed
// under an exclusive temporary name, then hard-linked to `name`, which is
// never replaced. True when an entry stands at `name` afterwards.
bool publish(int dir, const std::string& name, const baseJob& job) {
  if (entryExists(dir, name.c_str())) return true;
  std::string suffix = randomSuffix();
  if (suffix.empty()) return false;
  std::string temp = "." + name + "." + suffix;
  int fd = sys::retry([&] {
    return ::openat(dir, temp.c_str(),
                    O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  });
  if (fd < 0) return false;
  bool written = writeFull(fd, job.head) && (job.content.empty() || writeFull(fd, job.content));
  // Closed once and never repeated; a failed close means the data may be lost.
  if (::close(fd) != 0) written = false;
  bool stored = false;
  if (written) {
    stored = sys::retry([&] { return ::linkat(dir, temp.c_str(), dir, name.c_str(), 0); }) == 0 ||
             entryExists(dir, name.c_str());
  }
  sys::retry([&] { return ::unlinkat(dir, temp.c_str(), 0); });
  return stored;
}

// Removes the session's directory below `baseDir`; a link in its place is
// removed as a link. Nothing happens when the base directory is not a real
// directory.
void removeSession(const std::string& baseDir, const std::string& session) {
  if (!sessionDirOK(session)) return;
  int base = openLastDir(baseDir, false);
  if (base < 0) return;
  removeTree(base, session.c_str(), true);
  sys::closeFd(base);
}

}  // namespace

std::optional<baseJob> baseOf(std::string_view toolName, const json::Str& type,
                              std::string_view originalFile) {
  if (toolName == "NotebookEdit") return std::nullopt;
  if (originalFile.empty()) {
    if (toolName == "Write" && type == "create") return baseJob{std::string(kHeadAbsent), {}};
    return std::nullopt;
  }
  if (originalFile == "null") return baseJob{std::string(kHeadAbsent), {}};
  // Only a string gives content. The text was validated when the event was
  // read, so its body between the quotes decodes as it stands.
  if (originalFile.size() < 2 || originalFile.front() != '"') return std::nullopt;
  return contentJob(json::Str(originalFile.substr(1, originalFile.size() - 2), false));
}

void keepBase(const std::string& stateDir, payload& p, const std::optional<baseJob>& job,
              wallTime now) {
  if (p.E == "edit") {
    if (job) p.N = writeBase(sys::joinPath(stateDir, "base"), p.S, p.F, *job);
  } else if (p.E == "open") {
    sweepBases(sys::joinPath(stateDir, "base"), p.S, now);
  } else if (p.E == "start" || p.E == "close") {
    removeSession(sys::joinPath(stateDir, "base"), p.S);
  }
}

std::string writeBase(const std::string& baseDir, std::string_view session,
                      std::string_view filePath, const baseJob& job) {
  if (!sessionDirOK(session)) return {};
  int base = openLastDir(baseDir, true);
  if (base < 0) return {};
  std::string sessionName(session);
  int dir = ensureDirAt(base, sessionName.c_str());
  sys::closeFd(base);
  if (dir < 0) return {};
  std::string name = baseName(filePath);
  bool stored = publish(dir, name, job);
  sys::closeFd(dir);
  return stored ? name : std::string();
}

bool ensureDir(const std::string& path) {
  int fd = openLastDir(path, true);
  if (fd < 0) return false;
  sys::closeFd(fd);
  return true;
}

void sweepBases(const std::string& baseDir, std::string_view session, wallTime now) {
  int base = openLastDir(baseDir, false);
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
      if (S_ISDIR(st.st_mode) && olderThanADay(st.st_mtim, nowNs))
        removeTree(base, name.c_str(), false);
    }
  }
  ::closedir(d);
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
