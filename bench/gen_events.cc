// Writes the benchmark events to a directory and, when asked, furnishes a home
// directory for a linked, signed run.
//
//   gen_events OUTDIR [HOME]
//
// OUTDIR receives stop.json, edit.json, write32.json and edit8.json, and for
// the agent modes, each edit case (see events.h) as CASE.files, the paths of
// its files one a line (each with PATH.before and PATH.after beside it, under
// OUTDIR/files), and MODE.CASE.pre.json and MODE.CASE.post.json for each
// mode that has the tool for it. HOME, when given, receives .quarvo/ with
// link.sock (a real AF_UNIX socket file, which nobody serves once this
// program exits) and a 32-byte link.key.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "events.h"

namespace {

bool fail(const std::string& what) {
  std::fprintf(stderr, "gen_events: %s: %s\n", what.c_str(), std::strerror(errno));
  return false;
}

bool writeFile(const std::string& path, const std::string& data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(path);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return fail(path);
    }
    done += size_t(n);
  }
  return ::close(fd) == 0 || fail(path);
}

bool makeDir(const std::string& path) {
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST || fail(path);
}

bool makeSocketFile(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return fail(path);
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail("socket");
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 || fail(path);
  ::close(fd);
  return ok;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

bool writeModes(const std::string& dir) {
  char* real = ::realpath(dir.c_str(), nullptr);
  if (real == nullptr) return fail(dir);
  const std::string files = std::string(real) + "/files";
  std::free(real);
  if (!makeDir(files)) return false;
  for (const bench::editCase& c : bench::editCases(files)) {
    std::string list;
    for (const bench::editedFile& f : c.files) {
      if (!writeFile(f.path + ".before", joinLines(f.before)) ||
          !writeFile(f.path + ".after", joinLines(f.after)))
        return false;
      list += f.path + "\n";
    }
    if (!writeFile(dir + "/" + c.name + ".files", list)) return false;
    for (std::string_view mode : bench::eventModes()) {
      std::optional<bench::editEvents> e = bench::modeEvents(mode, c);
      if (!e) continue;
      const std::string stem = dir + "/" + std::string(mode) + "." + c.name;
      if (!writeFile(stem + ".pre.json", e->pre) || !writeFile(stem + ".post.json", e->post)) return false;
    }
  }
  return true;
}

bool furnishHome(const std::string& home) {
  const std::string state = home + "/.quarvo";
  std::string key;
  for (int i = 0; i < 32; ++i) key += char(0xA5 ^ (i * 37));
  return makeDir(home) && makeDir(state) && makeSocketFile(state + "/link.sock") &&
         writeFile(state + "/link.key", key);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: gen_events OUTDIR [HOME]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string write32 = bench::write32Event();
  if (write32.size() > (size_t(32) << 20)) {
    std::fprintf(stderr, "gen_events: write32.json is %zu bytes, over 32 MiB\n", write32.size());
    return 1;
  }
  bool ok = makeDir(dir) && writeFile(dir + "/stop.json", bench::stopEvent()) &&
            writeFile(dir + "/edit.json", bench::editEvent()) &&
            writeFile(dir + "/write32.json", write32) &&
            writeFile(dir + "/edit8.json", bench::edit8Event()) && writeModes(dir);
  if (ok && argc == 3) ok = furnishHome(argv[2]);
  return ok ? 0 : 1;
}
