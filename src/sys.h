// Small system-call helpers: EINTR retries, descriptors, whole writes,
// bounded reads, the input buffer, lexical path joining, and the few things
// that differ between Unix systems.
#ifndef QUARVO_SYS_H_
#define QUARVO_SYS_H_

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>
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

// A descriptor and its ownership (-1 when none): closed once when its owner
// goes; moving it hands the ownership on and leaves -1 behind.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { closeFd(fd_); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      closeFd(fd_);
      fd_ = other.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Writes all of `data`, continuing after partial writes; false on an error.
bool writeAll(int fd, std::string_view data);

// Writes `data` to the non-blocking `fd` with as few writes as it takes: one,
// unless the reader's buffer is full. Then the rest follows as room comes,
// waiting at most `waitMs` in all. Returns how many bytes went out (all of
// them, or fewer after an error or when the wait ran out).
size_t writeWithin(int fd, std::string_view data, int waitMs);

// Opens the directory at `path` (symbolic links followed) for looking up its
// entries with the *at calls, without blocking; -1 on failure.
int openDirPath(const char* path);

// Whether readFileAt may follow a symbolic link in the file's own place.
enum class links { kFollow, kRefuse };

// Reads the file `name` in `dir`, opened without blocking, into `out`: at
// most `limit` + 1 bytes are read, and false comes back on an open or read
// error or when more than `limit` bytes came. With links::kRefuse the entry
// must be a regular file of at most `limit` bytes, checked before it is opened
// and again on the open descriptor, and a symbolic link is refused.
// The buffer is sized by the file, never by `limit` (see readUpTo).
bool readFileAt(int dir, const char* name, size_t limit, links how, std::string* out);

// What the program `argv[0]` (looked up on PATH) prints on standard output
// (its first 4096 bytes, line ends at the end taken off) when it exits with
// status 0 within `ms` milliseconds; nothing when it cannot start, fails or
// takes longer, in which case it is killed. Its standard input and error are
// /dev/null.
std::optional<std::string> output(const std::vector<const char*>& argv, int ms);

// Reads `fd` from where it stands to its end into `out`, at most `limit` + 1
// bytes. The buffer starts one byte past `expected` (the descriptor's size,
// from fstat; capped at `limit`) and grows only when more comes, so a small
// file costs what it holds whatever the limit. False on a read error; `out`
// holds more than `limit` bytes when more came.
bool readUpTo(int fd, size_t expected, size_t limit, std::string* out);

// The names of the entries of the folder `dir` (symbolic links followed),
// sorted, "." and ".." left out; none when it cannot be listed.
std::vector<std::string> listDir(const std::string& dir);

// The ids of this user's processes (by real user id) that run with `word` as
// one of their arguments, the program's name aside, in ascending order;
// nothing where the processes cannot be listed (every system but Linux, today).
std::optional<std::vector<pid_t>> ownProcessesWithArgument(std::string_view word);

// Every executable regular file `name` in the folders of `pathVar` (a PATH
// value; an empty entry is the working folder), in their order, each file once.
std::vector<std::string> onPath(const std::string& pathVar, std::string_view name);

// Fills `buf` from the system's secure random source; false when it fails.
bool randomBytes(void* buf, size_t n);

// The modification time of a file status.
struct timespec modTime(const struct stat& st);

// fdopendir(fd), made again when it fails with EINTR: the C library's fstat
// and fcntl inside it do not repeat an interrupted call, and a failed
// fdopendir leaves `fd` open and untouched, so calling it again is safe.
// nullptr on any other failure (`fd` then stays the caller's to close).
DIR* openDirStream(int fd);

// Size of a transparent huge page where the system has them.
inline constexpr size_t kHugePage = size_t(2) << 20;

// A private anonymous mapping of `bytes` (a multiple of the page size), advised
// for transparent huge pages when it spans one; nullptr on failure.
void* mapAnonymous(size_t bytes);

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
