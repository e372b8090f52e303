#include "install/files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <sodium.h>

#include "sys.h"

namespace quarvo {

namespace {

std::string errorText(int err) { return std::strerror(err); }

// Makes `dir` and every missing folder above it.
std::optional<std::string> makeDirs(const std::string& dir) {
  if (dir.empty() || pathExists(dir)) return std::nullopt;
  const std::string parent = folderOf(dir);
  if (parent != dir) {
    if (std::optional<std::string> e = makeDirs(parent)) return e;
  }
  if (sys::retry([&] { return ::mkdir(dir.c_str(), 0777); }) != 0 && errno != EEXIST)
    return "cannot make the folder " + dir + ": " + errorText(errno);
  return std::nullopt;
}

// Writes `text` to a new file `path` (which must not exist) with `mode`. A
// file it made but could not write whole is removed again; one that was there
// is never touched.
std::optional<std::string> writeNew(const std::string& path, std::string_view text, mode_t mode) {
  sys::Fd f(sys::retry([&] {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  }));
  if (!f.ok()) return errorText(errno);
  int err = 0;
  if (!sys::writeAll(f.get(), text) || sys::retry([&] { return ::fsync(f.get()); }) != 0) err = errno;
  // Closed once and never repeated; a failed close may have lost the data.
  if (::close(f.release()) != 0 && err == 0) err = errno;
  if (err == 0) return std::nullopt;
  sys::retry([&] { return ::unlink(path.c_str()); });
  return errorText(err);
}

mode_t currentUmask() {
  const mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

}  // namespace

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool pathExists(const std::string& path) {
  struct stat st;
  return sys::retry([&] { return ::stat(path.c_str(), &st); }) == 0;
}

std::optional<std::string> readState(const std::string& path, fileState& st) {
  st = fileState{};
  st.path = path;
  st.target = path;
  struct stat ls;
  if (sys::retry([&] { return ::lstat(path.c_str(), &ls); }) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    return "cannot be looked at: " + errorText(errno);
  }
  if (S_ISLNK(ls.st_mode)) {
    st.link = true;
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return "is a symbolic link to nothing there";
    st.target = real;
    ::free(real);
  }
  struct stat ts;
  if (sys::retry([&] { return ::stat(st.target.c_str(), &ts); }) != 0) return "cannot be looked at: " + errorText(errno);
  if (!S_ISREG(ts.st_mode)) return "is not a regular file";
  if (uintmax_t(ts.st_size) > kMaxInstallFile) return "is larger than 4 MiB";
  if (!sys::readFileAt(AT_FDCWD, st.target.c_str(), kMaxInstallFile, sys::links::kFollow, &st.text))
    return "cannot be read: " + errorText(errno);
  st.exists = true;
  st.mode = ts.st_mode & 07777;
  return std::nullopt;
}

bool readOnly(const fileState& st) { return st.exists && (st.mode & S_IWUSR) == 0; }

std::optional<std::string> writeWhole(const fileState& st, std::string_view text) {
  const std::string dir = folderOf(st.target);
  if (std::optional<std::string> e = makeDirs(dir)) return e;
  const mode_t mode = st.exists ? st.mode : (0666 & ~currentUmask());
  struct stat owner{};
  const bool haveOwner = st.exists && sys::retry([&] { return ::stat(st.target.c_str(), &owner); }) == 0;
  if (st.exists) {
    const std::string backup = st.target + std::string(kBackupSuffix);
    struct stat bs;
    if (sys::retry([&] { return ::lstat(backup.c_str(), &bs); }) != 0) {
      if (std::optional<std::string> e = writeNew(backup, st.text, mode))
        return "cannot keep the previous content in " + backup + ": " + *e;
    }
  }
  // A fresh name beside the target, so that the rename replaces it in one step.
  const std::string base = st.target.substr(dir.size() + (dir == "/" ? 0 : 1));
  std::string temp;
  std::optional<std::string> failure;
  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned char r[6];
    char hex[2 * sizeof r + 1];
    if (!sys::randomBytes(r, sizeof r)) return std::string("no random name for a temporary file");
    sodium_bin2hex(hex, sizeof hex, r, sizeof r);
    temp = (dir == "/" ? "" : dir) + "/." + base + ".quarvo-" + hex;
    failure = writeNew(temp, text, mode);
    if (!failure || errno != EEXIST) break;
  }
  // writeNew leaves nothing behind, and a name that was taken is another's.
  if (failure) return "cannot write " + temp + ": " + *failure;
  // The mode again, past the umask; the owner where this user may set it.
  sys::retry([&] { return ::chmod(temp.c_str(), mode); });
  if (haveOwner && (owner.st_uid != ::geteuid() || owner.st_gid != ::getegid()))
    sys::retry([&] { return ::lchown(temp.c_str(), owner.st_uid, owner.st_gid); });
  if (sys::retry([&] { return ::rename(temp.c_str(), st.target.c_str()); }) != 0) {
    const int err = errno;
    sys::retry([&] { return ::unlink(temp.c_str()); });
    return "cannot rename " + temp + " over " + st.target + ": " + errorText(err);
  }
  return std::nullopt;
}

std::optional<std::string> removePath(const std::string& path) {
  if (sys::retry([&] { return ::unlink(path.c_str()); }) != 0 && errno != ENOENT)
    return "cannot remove " + path + ": " + errorText(errno);
  return std::nullopt;
}

void removeEmptyDir(const std::string& dir) { (void)sys::retry([&] { return ::rmdir(dir.c_str()); }); }

}  // namespace quarvo
