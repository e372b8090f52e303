#include "sys.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace sys {

void closeFd(int fd) {
  if (fd >= 0) ::close(fd);
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = retry([&] { return ::write(fd, data.data(), data.size()); });
    if (n <= 0) return false;
    data.remove_prefix(size_t(n));
  }
  return true;
}

bool writeWithin(int fd, std::string_view data, int waitMs) {
  using clock = std::chrono::steady_clock;
  const clock::time_point deadline = clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    ssize_t n = retry([&] { return ::write(fd, data.data(), data.size()); });
    if (n > 0) {
      data.remove_prefix(size_t(n));
      if (data.empty()) return true;
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      return false;
    }
    // A terminal that is not being read: wait for room, but never past the deadline.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, int(left)) < 0 && errno != EINTR) return false;
  }
}

void writeTerminal(std::string_view data) {
  // A sequence cut short would leave the terminal reading everything after it
  // as part of the sequence, so a short write is finished within this wait.
  constexpr int kTerminalWaitMs = 100;
  int fd = retry([] { return ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return;
  writeWithin(fd, data, kTerminalWaitMs);
  closeFd(fd);
}

bool readSmallFile(const char* path, int flags, size_t limit, std::string* out,
                   bool requireRegular, size_t maxSize) {
  int fd = retry([&] { return ::open(path, flags | O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return false;
  bool ok = true;
  if (requireRegular) {
    struct stat st;
    ok = retry([&] { return ::fstat(fd, &st); }) == 0 && S_ISREG(st.st_mode) &&
         size_t(st.st_size) <= maxSize;
  }
  out->resize(limit);
  size_t got = 0;
  while (ok && got < limit) {
    ssize_t n = retry([&] { return ::read(fd, out->data() + got, limit - got); });
    if (n < 0) ok = false;
    if (n <= 0) break;
    got += size_t(n);
  }
  closeFd(fd);
  out->resize(got);
  return ok;
}

DIR* openDirStream(int fd) {
  DIR* d;
  do {
    errno = 0;
    d = ::fdopendir(fd);
  } while (d == nullptr && errno == EINTR);
  return d;
}

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
}

Buffer::Buffer(size_t capacity) {
  size_t mapped = (capacity + kHugePage - 1) / kHugePage * kHugePage;
  void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
#ifdef MADV_HUGEPAGE
  ::madvise(p, mapped, MADV_HUGEPAGE);
#endif
  data_ = static_cast<char*>(p);
  mapped_ = mapped;
}

Buffer::~Buffer() {
  if (data_) ::munmap(data_, mapped_);
}

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const size_t n = path.size();
  const bool rooted = path[0] == '/';
  std::string out;
  out.reserve(n);
  size_t r = 0;
  size_t dotdot = 0;  // out[0, dotdot) is never taken back by a ".."
  if (rooted) {
    out = "/";
    r = dotdot = 1;
  }
  while (r < n) {
    const bool endsAt1 = r + 1 == n || path[r + 1] == '/';
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && endsAt1) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      if (out.size() > dotdot) {  // drop the last element
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {  // a relative path keeps its leading ".."s
        if (!out.empty()) out += '/';
        out += "..";
        dotdot = out.size();
      }
    } else {
      if (out.size() > (rooted ? 1u : 0u)) out += '/';
      const size_t e = std::min(n, path.find('/', r));
      out.append(path.substr(r, e - r));
      r = e;
    }
  }
  if (out.empty()) out = ".";
  return out;
}

namespace {

// Whether `path` is its own lexical clean: no empty, "." or ".." element
// (a leading ".." of a relative path aside) and no trailing separator.
bool isClean(std::string_view path) {
  if (path.empty()) return false;
  if (path == "/" || path == ".") return true;
  size_t i = path[0] == '/' ? 1 : 0;
  bool leading = i == 0;  // still among a relative path's leading ".."s
  while (i <= path.size()) {
    size_t j = std::min(path.size(), path.find('/', i));
    std::string_view elem = path.substr(i, j - i);
    if (elem.empty() || elem == ".") return false;
    if (elem == "..") {
      if (!leading) return false;
    } else {
      leading = false;
    }
    i = j + 1;
  }
  return true;
}

// Whether `name` is one ordinary path element.
bool isElement(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos;
}

}  // namespace

std::string joinPath(std::string_view a, std::string_view b) {
  // The usual case, an entry of a directory that is already clean, needs no
  // cleaning.
  if (isElement(b) && isClean(a) && a != ".") {
    std::string joined;
    joined.reserve(a.size() + 1 + b.size());
    joined.append(a);
    if (a != "/") joined += '/';
    joined.append(b);
    return joined;
  }
  std::string joined;
  joined.reserve(a.size() + 1 + b.size());
  joined.append(a);
  joined += '/';
  joined.append(b);
  return cleanPath(joined);
}

}  // namespace sys
