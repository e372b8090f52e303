#include "sys.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__APPLE__)  // Darwin declares getentropy in <sys/random.h>
#include <sys/random.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace sys {

namespace {
#if defined(O_PATH)  // Linux: a directory opened for lookups alone needs only search permission
constexpr int kDirLookup = O_PATH;
#elif defined(O_SEARCH)  // the POSIX name of the same, on the systems that have it
constexpr int kDirLookup = O_SEARCH;
#else
constexpr int kDirLookup = O_RDONLY;
#endif

// A read whose size the descriptor does not tell (a pipe, a file under /proc)
// grows from this.
constexpr size_t kReadStep = 4096;
}  // namespace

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

size_t writeWithin(int fd, std::string_view data, int waitMs) {
  using clock = std::chrono::steady_clock;
  const clock::time_point deadline = clock::now() + std::chrono::milliseconds(waitMs);
  size_t sent = 0;
  for (;;) {
    ssize_t n = retry([&] { return ::write(fd, data.data() + sent, data.size() - sent); });
    if (n > 0) {
      sent += size_t(n);
      if (sent == data.size()) return sent;
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      return sent;
    }
    // A terminal that is not being read: wait for room, but never past the deadline.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0) return sent;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, int(left)) < 0 && errno != EINTR) return sent;
  }
}

int openDirPath(const char* path) {
  constexpr int kFlags = O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
  int fd = retry([&] { return ::open(path, kDirLookup | kFlags); });
#if !defined(O_PATH) && defined(O_SEARCH)  // a kernel older than its headers may refuse O_SEARCH: read-only then
  if (fd < 0 && errno == EINVAL) fd = retry([&] { return ::open(path, O_RDONLY | kFlags); });
#endif
  return fd;
}

bool readFileAt(int dir, const char* name, size_t limit, links how, std::string* out) {
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  struct stat st;
  const auto small = [&] { return S_ISREG(st.st_mode) && uintmax_t(st.st_size) <= limit; };
  if (how == links::kRefuse) {
    if (retry([&] { return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW); }) != 0 || !small())
      return false;
    flags |= O_NOFOLLOW;
  }
  Fd fd(retry([&] { return ::openat(dir, name, flags); }));
  if (!fd.ok()) return false;
  // Checked again on the descriptor, so nothing swapped in after the status
  // query is read or waited on; the same query gives the size to read. A
  // limit under a page is room enough without asking.
  size_t expected = limit;
  if (how == links::kRefuse || limit >= kReadStep) {
    if (retry([&] { return ::fstat(fd.get(), &st); }) != 0) return false;
    if (how == links::kRefuse && !small()) return false;
    expected = S_ISREG(st.st_mode) ? size_t(std::min<uintmax_t>(st.st_size, limit)) : 0;
  }
  return readUpTo(fd.get(), expected, limit, out) && out->size() <= limit;
}

bool readUpTo(int fd, size_t expected, size_t limit, std::string* out) {
  expected = std::min(expected, limit);
  out->resize(expected + 1);  // one byte more, to see the end come
  size_t got = 0;
  for (;;) {
    if (got == out->size()) {
      if (got > limit) break;
      out->resize(std::min(limit + 1, std::max(2 * got, kReadStep)));
    }
    ssize_t n = retry([&] { return ::read(fd, out->data() + got, out->size() - got); });
    if (n < 0) {
      out->resize(got);
      return false;
    }
    if (n == 0) break;
    got += size_t(n);
  }
  out->resize(got);
  return true;
}

bool randomBytes(void* buf, size_t n) {
  // getentropy(3) serves at most 256 bytes a call.
  return n <= 256 && retry([&] { return ::getentropy(buf, n); }) == 0;
}

struct timespec modTime(const struct stat& st) {
#if defined(__APPLE__)  // Darwin names the field st_mtimespec
  return st.st_mtimespec;
#else
  return st.st_mtim;
#endif
}

DIR* openDirStream(int fd) {
  DIR* d;
  do {
    errno = 0;
    d = ::fdopendir(fd);
  } while (d == nullptr && errno == EINTR);
  return d;
}

void* mapAnonymous(size_t bytes) {
  void* p;
  do p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  while (p == MAP_FAILED && errno == EINTR);  // interrupted: nothing was mapped, ask again
  if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE  // Linux only; elsewhere pages stay the system's default size
  if (bytes >= kHugePage) ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
  return p;
}

Buffer::Buffer(size_t capacity) {
  const size_t mapped = (capacity + kHugePage - 1) / kHugePage * kHugePage;
  data_ = static_cast<char*>(mapAnonymous(mapped));
  if (data_ != nullptr) mapped_ = mapped;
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
