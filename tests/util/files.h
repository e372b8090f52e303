// Files for the tests: temporary directories, reading and writing files, the
// project's sample events, and a HOME whose state directory a terminal has
// furnished.
#ifndef QUARVO_TESTS_UTIL_FILES_H_
#define QUARVO_TESTS_UTIL_FILES_H_

#include <string>
#include <string_view>
#include <vector>

namespace testutil {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// (links removed as links) when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// Removes `path` and everything below it without following symbolic links.
void removeTree(const std::string& path);

std::string readFile(const std::string& path);  // throws when it cannot be read
void writeFile(const std::string& path, std::string_view data, int mode = 0600);
bool exists(const std::string& path);  // lstat succeeds
// Names in a directory, without "." and "..", sorted.
std::vector<std::string> listDir(const std::string& path);

// Binds an AF_UNIX socket at `path` (a socket file nobody serves after the fd closes).
void makeSocketFile(const std::string& path);

// The path of `rel` in the project's source tree.
std::string sourcePath(std::string_view rel);

// A test event from tests/data.
std::string sample(std::string_view name);

// The link key the tests' terminal publishes.
inline constexpr std::string_view kTestKey = "0123456789abcdef0123456789ABCDEF";

// A HOME whose state directory the terminal has furnished: link.sock a
// socket, link.key holding `key`.
struct LinkedHome {
  explicit LinkedHome(std::string_view key = kTestKey);
  TempDir home;
  std::string state;  // home/.quarvo
};

}  // namespace testutil

#endif  // QUARVO_TESTS_UTIL_FILES_H_
