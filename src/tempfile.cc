#include "tempfile.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>

#include <cerrno>

#include "sys.h"

namespace quarvo::tempfile {

namespace {

// Attempts at a fresh name before giving up: a name is taken only by a file
// another run left behind, or by chance.
constexpr int kNameAttempts = 16;

bool writeFull(int fd, std::string_view data, writeFunc w) {
  while (!data.empty()) {
    const ssize_t n = sys::retry([&] { return w(fd, data.data(), data.size()); });
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data.remove_prefix(size_t(n));
  }
  return true;
}

bool entryExists(int dir, const char* name) {
  struct stat st;
  return sys::retry([&] { return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW); }) == 0;
}

// "." + `name` + `infix` + 12 lowercase hex digits from 6 fresh random bytes;
// "" when the random source fails.
std::string freshName(std::string_view name, std::string_view infix) {
  unsigned char bytes[6];
  if (!sys::randomBytes(bytes, sizeof bytes)) return {};
  char hex[2 * sizeof bytes + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  std::string temp;
  temp.reserve(1 + name.size() + infix.size() + 2 * sizeof bytes);
  temp.append(".").append(name).append(infix).append(hex);
  return temp;
}

}  // namespace

std::string writeTemp(int dir, std::string_view name, std::initializer_list<std::string_view> parts,
                      const options& opts) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string temp = freshName(name, opts.infix);
    if (temp.empty()) return {};
    const int fd = sys::retry([&] {
      return ::openat(dir, temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                      opts.mode);
    });
    if (fd < 0) {
      if (errno == EEXIST) continue;  // another's: never touched
      return {};
    }
    int err = 0;
    for (std::string_view part : parts) {
      if (!part.empty() && !writeFull(fd, part, opts.write)) {
        err = errno;
        break;
      }
    }
    if (err == 0 && opts.sync && sys::retry([&] { return ::fsync(fd); }) != 0) err = errno;
    // Closed once and never repeated; a failed close may have lost the data.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0) return temp;
    sys::retry([&] { return ::unlinkat(dir, temp.c_str(), 0); });
    errno = err;
    return {};
  }
  errno = EEXIST;
  return {};
}

bool linkNew(int dir, const std::string& temp, const std::string& name) {
  const bool stored =
      sys::retry([&] { return ::linkat(dir, temp.c_str(), dir, name.c_str(), 0); }) == 0 ||
      entryExists(dir, name.c_str());
  sys::retry([&] { return ::unlinkat(dir, temp.c_str(), 0); });
  return stored;
}

bool renameOver(int dir, const std::string& temp, const std::string& name) {
  if (sys::retry([&] { return ::renameat(dir, temp.c_str(), dir, name.c_str()); }) == 0) return true;
  const int err = errno;
  sys::retry([&] { return ::unlinkat(dir, temp.c_str(), 0); });
  errno = err;
  return false;
}

}  // namespace quarvo::tempfile
