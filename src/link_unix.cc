/*
 * Detects the terminal's link, without connecting, by whether link.sock in the state directory is
 * a socket file.
 */
#include "link_unix.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "sys.h"

namespace quarvo {

bool socketExists(int dir, const char* name) {
  struct stat st;
  return sys::retry([&] { return ::fstatat(dir, name, &st, 0); }) == 0 && S_ISSOCK(st.st_mode);
}

bool linkListening(int stateDir) { return socketExists(stateDir, "link.sock"); }

}  // namespace quarvo
