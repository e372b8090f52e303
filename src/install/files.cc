/*
 * Filesystem helpers for install and uninstall. readState records where a path's links end, the
 * target's permission bits and up to kMaxInstallFile bytes of its text. writeWhole uses that state
 * to replace the target: it makes any missing folders, keeps a backup of the old content once,
 * writes a temporary file in the target's own folder and renames it over the target. The remaining
 * functions check, remove or split paths.
 */
#include "install/files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sys.h"
#include "tempfile.h"

namespace quarvo {

namespace {

std::string errorText(int err) { return std::strerror(err); }

// Makes `dir` and every missing folder above it.
std::optional<std::string> makeDirs(const std::string& dir) {
  // Recursion stops at a folder that exists, so a relative path ends at "." and an absolute one at
  // "/" (folderOf("/") is "/").
  if (dir.empty() || pathExists(dir)) return std::nullopt;
  const std::string parent = folderOf(dir);
  if (parent != dir) {
    if (std::optional<std::string> e = makeDirs(parent)) return e;
  }
  // EEXIST is accepted, so a folder made by someone else after the existence check is no error.
  if (sys::retry([&] { return ::mkdir(dir.c_str(), 0777); }) != 0 && errno != EEXIST)
    return "cannot make the folder " + dir + ": " + errorText(errno);
  return std::nullopt;
}

// The umask can only be read by setting it, so it is set back at once.
mode_t currentUmask() {
  const mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

}  // namespace

// For example, "/etc/x" gives "/etc", "/x" gives "/", and "x" gives ".".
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
    // A missing file or folder leaves exists false and returns no message.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    return "cannot be looked at: " + errorText(errno);
  }
  if (S_ISLNK(ls.st_mode)) {
    st.link = true;
    // realpath resolves every link in the chain, so target becomes the final file; a link to
    // nothing fails here.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return "is a symbolic link to nothing there";
    st.target = real;
    ::free(real);
  }
  struct stat ts;
  if (sys::retry([&] { return ::stat(st.target.c_str(), &ts); }) != 0) return "cannot be looked at: " + errorText(errno);
  if (!S_ISREG(ts.st_mode)) return "is not a regular file";
  // Checked before reading, and readFileAt is capped at the same limit.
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
  const sys::Fd folder(sys::openDirPath(dir.c_str()));
  if (!folder.ok()) return "cannot open the folder " + dir + ": " + errorText(errno);
  // The target's name within dir: for "/x" with dir "/" only "/" is stripped, and for "/a/x" "/a/"
  // is stripped.
  const std::string name = st.target.substr(dir.size() + (dir == "/" ? 0 : 1));
  const std::string inDir = dir == "/" ? "/" : dir + "/";
  tempfile::options opts;
  // A new file with no mode gets 0666 less the umask: with umask 022 that is 0644.
  opts.mode = st.exists ? st.mode : ((st.mode != 0 ? st.mode : 0666) & ~currentUmask());
  opts.sync = true;
  opts.infix = ".quarvo-";
  if (st.exists) {  // the previous content, kept once: a backup is never replaced
    const std::string backup = name + std::string(kBackupSuffix);
    struct stat bs;
    // The backup is looked up without following links, so a link already at that name counts as a
    // backup.
    if (sys::retry([&] { return ::fstatat(folder.get(), backup.c_str(), &bs, AT_SYMLINK_NOFOLLOW); }) != 0) {
      const std::string temp = tempfile::writeTemp(folder.get(), backup, {st.text}, opts);
      if (temp.empty() || !tempfile::linkNew(folder.get(), temp, backup))
        return "cannot keep the previous content in " + inDir + backup + ": " + errorText(errno);
    }
  }
  struct stat owner{};
  const bool haveOwner = st.exists && sys::retry([&] { return ::stat(st.target.c_str(), &owner); }) == 0;
  const std::string temp = tempfile::writeTemp(folder.get(), name, {text}, opts);
  if (temp.empty()) return "cannot write a new file beside " + st.target + ": " + errorText(errno);
  // The mode again, past the umask; the owner where this user may set it.
  sys::retry([&] { return ::fchmodat(folder.get(), temp.c_str(), opts.mode, 0); });
  // Ownership is changed only when it differs from this process's, and a failure is ignored.
  if (haveOwner && (owner.st_uid != ::geteuid() || owner.st_gid != ::getegid()))
    sys::retry([&] {
      return ::fchownat(folder.get(), temp.c_str(), owner.st_uid, owner.st_gid, AT_SYMLINK_NOFOLLOW);
    });
  if (!tempfile::renameOver(folder.get(), temp, name))
    return "cannot rename " + inDir + temp + " over " + st.target + ": " + errorText(errno);
  return std::nullopt;
}

// A file that is already gone counts as removed.
std::optional<std::string> removePath(const std::string& path) {
  if (sys::retry([&] { return ::unlink(path.c_str()); }) != 0 && errno != ENOENT)
    return "cannot remove " + path + ": " + errorText(errno);
  return std::nullopt;
}

void removeEmptyDir(const std::string& dir) { (void)sys::retry([&] { return ::rmdir(dir.c_str()); }); }

}  // namespace quarvo
