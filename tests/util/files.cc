/*
 * Gives the tests scratch directories and files on disk. TempDir makes a directory with mkdtemp,
 * and its destructor hands it to removeTree, which walks the tree depth first through listDir and
 * uses lstat, so links are unlinked rather than followed. LinkedHome builds on TempDir: it creates
 * the .quarvo state directory holding a bound socket file that nothing serves and a key file.
 * Sample events and source paths are found from the QUARVO_TEST_DATA build definition.
 */
#include "util/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testutil {

TempDir::TempDir() {
  const char* tmp = getenv("TMPDIR");
  // mkdtemp replaces the six X's in place, so the template must be a writable buffer; an empty
  // TMPDIR counts as unset.
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarvo-test-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() { removeTree(path_); }

void removeTree(const std::string& path) {
  struct stat st;
  // A path that is already gone returns quietly, so removing the same tree twice does nothing.
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // The chmod lets a directory that a test left unreadable or unwritable still be listed and
    // emptied; children go first because rmdir removes only empty directories.
    chmod(path.c_str(), 0700);
    for (const std::string& name : listDir(path)) removeTree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    // lstat does not follow links, so a symbolic link to a directory ends up here and only the
    // link is removed.
    unlink(path.c_str());
  }
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, std::string_view data, int mode) {
  // O_TRUNC replaces any existing content; mode applies only when the file is created, and the
  // umask still reduces it.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop continues until all are written; a count of
  // zero or less is a failure.
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) {
      close(fd);
      throw std::runtime_error("cannot write " + path);
    }
    done += size_t(n);
  }
  close(fd);
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> listDir(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  // A directory that cannot be opened yields an empty list, which removeTree treats as nothing
  // below.
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  }
  closedir(d);
  // readdir's order depends on the file system; sorting makes listings comparable across runs.
  std::sort(names.begin(), names.end());
  return names;
}

void makeSocketFile(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL that the memcpy below copies, hence >= rather than
  // >.
  if (path.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long");
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // bind creates the socket file; it stays after the close, but nothing listens on it.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    throw std::runtime_error("cannot bind " + path);
  }
  close(fd);
}

std::string sourcePath(std::string_view rel) {
  // The source root is taken to be two levels above the test data directory.
  return std::string(QUARVO_TEST_DATA) + "/../../" + std::string(rel);
}

std::string sample(std::string_view name) {
  return readFile(std::string(QUARVO_TEST_DATA) + "/" + std::string(name));
}

// state is built from home, which works only because home is declared first and so is constructed
// first.
LinkedHome::LinkedHome(std::string_view key) : state(home / ".quarvo") {
  // A failed mkdir is only an expectation, so the lines below still run and throw on their own.
  EXPECT_EQ(mkdir(state.c_str(), 0700), 0);
  makeSocketFile(state + "/link.sock");
  writeFile(state + "/link.key", key);
}

}  // namespace testutil
