// Small system-call helpers: EINTR retries, whole writes, bounded reads, the
// input buffer, and lexical path joining.
#ifndef QUARVO_SYS_H_
#define QUARVO_SYS_H_

#include <dirent.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

namespace sys {

// Calls `f` again while it fails with EINTR. Never use it for close().
template <class F>
auto retry(F f) {
  decltype(f()) r;
  do r = f();
  while (r == -1 && errno == EINTR);
  return r;
}

// Closes `fd` once: on Linux the descriptor is released even when close() is
// interrupted, so repeating it could close a descriptor opened meanwhile.
void closeFd(int fd);

// Writes all of `data`, continuing after partial writes; false on an error.
bool writeAll(int fd, std::string_view data);

// Writes `data` to the non-blocking `fd` with as few writes as it takes: one,
// unless the reader's buffer is full. Then the rest follows as room comes,
// waiting at most `waitMs` in all. True when all of it went out.
bool writeWithin(int fd, std::string_view data, int waitMs);

// Writes `data` to the controlling terminal, /dev/tty, opened so that it can
// neither become the controlling terminal nor block; see writeWithin. Nothing
// happens without a controlling terminal, and failures are not reported.
void writeTerminal(std::string_view data);

// Reads at most `limit` bytes of the file at `path` opened with `flags` |
// O_RDONLY | O_NONBLOCK | O_CLOEXEC.
// Returns false on an open or read error. With `requireRegular`, anything that
// fstat() does not call a regular file of at most `maxSize` bytes is refused.
bool readSmallFile(const char* path, int flags, size_t limit, std::string* out,
                   bool requireRegular, size_t maxSize);

// fdopendir(fd), made again when it fails with EINTR: the C library's fstat
// and fcntl inside it do not repeat an interrupted call, and a failed
// fdopendir leaves `fd` open and untouched, so calling it again is safe.
// nullptr on any other failure (`fd` then stays the caller's to close).
DIR* openDirStream(int fd);

// A byte buffer allocated once at a fixed capacity, backed by an anonymous
// mapping advised for transparent huge pages; pages are touched only as filled.
class Buffer {
 public:
  explicit Buffer(size_t capacity);
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  char* data() { return data_; }
  bool ok() const { return data_ != nullptr; }

 private:
  char* data_ = nullptr;
  size_t mapped_ = 0;
};

// `a` joined with `b` by "/", then cleaned lexically.
std::string joinPath(std::string_view a, std::string_view b);

// Lexical clean: repeated separators become one, "." elements drop out, ".."
// removes the element before it, no trailing separator; "" becomes ".".
std::string cleanPath(std::string_view path);

}  // namespace sys

#endif  // QUARVO_SYS_H_
