#include "link_unix.h"

#include <sys/stat.h>

#include "sys.h"

namespace quarvo {

bool socketExists(const std::string& path) {
  struct stat st;
  return sys::retry([&] { return ::stat(path.c_str(), &st); }) == 0 && S_ISSOCK(st.st_mode);
}

bool linkListening(const std::string& stateDir) {
  return socketExists(sys::joinPath(stateDir, "link.sock"));
}

}  // namespace quarvo
