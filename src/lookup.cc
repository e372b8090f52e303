// sys::listDir and sys::onPath: finding files for the commands a person runs.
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
  const int fd = retry([&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return names;
  DIR* d = openDirStream(fd);  // takes the descriptor over
  if (d == nullptr) {
    closeFd(fd);
    return names;
  }
  for (;;) {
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
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> onPath(const std::string& pathVar, std::string_view name) {
  std::vector<std::string> found;
  std::vector<std::pair<dev_t, ino_t>> seen;
  size_t at = 0;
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
    const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
    seen.push_back(id);
    found.push_back(file);
  }
  return found;
}

}  // namespace sys
