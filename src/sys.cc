#include "sys.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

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

bool readSmallFile(int dir, const char* path, int flags, size_t limit, std::string* out,
                   bool requireRegular, size_t maxSize) {
  int fd = retry([&] { return ::openat(dir, path, flags | O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return false;
  bool ok = true;
  if (requireRegular) {
    struct stat st;
    ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= maxSize;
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
  capacity_ = capacity;
  mapped_ = mapped;
}

Buffer::~Buffer() {
  if (data_) ::munmap(data_, mapped_);
}

std::string cleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path[0] == '/';
  std::vector<std::string_view> parts;
  size_t dotdots = 0;  // leading ".." elements of a relative path, which stay
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view elem = path.substr(i, j - i);
    i = j + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      if (parts.size() > dotdots) {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(elem);
        ++dotdots;
      }
      continue;
    }
    parts.push_back(elem);
  }
  std::string out;
  if (rooted) out = "/";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out.append(parts[k]);
  }
  if (out.empty()) out = ".";
  return out;
}

std::string joinPath(std::string_view a, std::string_view b) {
  std::string joined;
  joined.reserve(a.size() + 1 + b.size());
  joined.append(a);
  joined += '/';
  joined.append(b);
  return cleanPath(joined);
}

}  // namespace sys
