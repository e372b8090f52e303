// sys::listDir, sys::onPath and sys::ownProcessesWithArgument: finding files and
// processes for the commands a person runs.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "sys.h"

namespace sys {

std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  // Any failure to open, including a path that is not a directory, gives an empty list rather than
  // an error.
  const int fd = retry([&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return names;
  DIR* d = openDirStream(fd);  // takes the descriptor over
  if (d == nullptr) {
    closeFd(fd);
    return names;
  }
  for (;;) {
    // readdir returns null both at the end and on an error; errno, cleared before each call, tells
    // them apart: EINTR retries, anything else ends the listing with the names so far.
    errno = 0;
    dirent* ent = ::readdir(d);
    if (ent == nullptr) {
      if (errno == EINTR) continue;
      break;
    }
    std::string_view n = ent->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  // Sorted by byte value, so the order does not depend on how the directory stores its entries.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> onPath(const std::string& pathVar, std::string_view name) {
  std::vector<std::string> found;
  std::vector<std::pair<dev_t, ino_t>> seen;
  size_t at = 0;
  // The `<=` also visits the empty entry after a trailing colon, and an empty entry means the
  // current directory, so "/bin:" checks /bin and then ".".
  while (at <= pathVar.size()) {
    size_t end = pathVar.find(':', at);
    if (end == std::string::npos) end = pathVar.size();
    std::string dir = pathVar.substr(at, end - at);
    at = end + 1;
    if (dir.empty()) dir = ".";
    const std::string file = dir + "/" + std::string(name);
    struct stat st;
    if (retry([&] { return ::stat(file.c_str(), &st); }) != 0 || !S_ISREG(st.st_mode) ||
        retry([&] { return ::access(file.c_str(), X_OK); }) != 0)
      continue;
    // A file reached through two entries is kept once, under the first path found, by its device
    // and inode.
    const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
    seen.push_back(id);
    found.push_back(file);
  }
  return found;
}

std::optional<std::vector<pid_t>> ownProcessesWithArgument(std::string_view word) {
#if defined(__linux__)  // Linux: each process's arguments are /proc/PID/cmdline, NUL after each
  const int proc = openDirPath("/proc");
  if (proc < 0) return std::nullopt;
  std::vector<pid_t> found;
  for (const std::string& pid : listDir("/proc")) {
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat st;
    // Only processes whose /proc entry belongs to the real user id are kept.
    if (retry([&] { return ::fstatat(proc, pid.c_str(), &st, 0); }) != 0 || st.st_uid != ::getuid()) continue;
    std::string args;
    const std::string file = pid + "/cmdline";
    if (!readFileAt(proc, file.c_str(), size_t(1) << 16, links::kFollow, &args)) continue;
    bool has = false;
    // For "prog\0--watch\0x\0" and word "x": at=4 gives "--watch" (bytes 5 to 11), then at=12
    // gives "x" and matches; the final NUL ends the loop.
    size_t at = args.find('\0');  // past the program's name
    while (!has && at != std::string::npos && at + 1 < args.size()) {
      const size_t end = args.find('\0', at + 1);
      has = std::string_view(args).substr(at + 1, (end == std::string::npos ? args.size() : end) - at - 1) == word;
      at = end;
    }
    if (has) found.push_back(pid_t(std::stol(pid)));
  }
  std::sort(found.begin(), found.end());
  closeFd(proc);
  return found;
#else  // elsewhere the processes are not listed
  (void)word;
  return std::nullopt;
#endif
}

}  // namespace sys
