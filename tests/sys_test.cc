// Lexical path joining, whole writes, writes to a terminal, bounded reads
// and the random source.
#include "sys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "util/files.h"
#include "util/programs.h"

// Each case joins without touching the file system and then cleans the result. For example,
// "/home/u/../v" cancels "u" against ".." to give "/home/v/.quarvo". A relative "a/../.." keeps
// the one ".." it cannot cancel, giving "../.quarvo". Above the root, as in "/..", the ".." is
// simply dropped.
TEST(Path, JoinCleansLexically) {
  struct Case {
    const char* a;
    const char* b;
    const char* want;
  } cases[] = {
      {"/home/u", ".quarvo", "/home/u/.quarvo"},
      {"/home/u/", ".quarvo", "/home/u/.quarvo"},
      {"/home//u/./", ".quarvo", "/home/u/.quarvo"},
      {"/home/u/../v", ".quarvo", "/home/v/.quarvo"},
      {"/", ".quarvo", "/.quarvo"},
      {"/..", ".quarvo", "/.quarvo"},
      {"home", ".quarvo", "home/.quarvo"},
      {".", ".quarvo", ".quarvo"},
      {"a/../..", ".quarvo", "../.quarvo"},
      {"../../a", ".quarvo", "../../a/.quarvo"},
      {"/s/.quarvo", "base", "/s/.quarvo/base"},
      {"/s/.quarvo", "..", "/s"},
      {"/s/.quarvo", "b/c", "/s/.quarvo/b/c"},
      {"/s/.quarvo", "./b", "/s/.quarvo/b"},
      {"..", "x", "../x"},
      {"../..", "x", "../../x"},
      {"/..", "x", "/x"},
      {"a/..", "x", "x"},
      {".", "x", "x"},
  };
  // The streamed inputs name the failing case in the message, since the loop itself gives no case
  // number.
  for (const Case& c : cases) EXPECT_EQ(sys::joinPath(c.a, c.b), c.want) << c.a << " + " << c.b;
  // A path that cancels to nothing, empty or "a/..", cleans to "." rather than to an empty string,
  // and a run of slashes collapses to the root.
  EXPECT_EQ(sys::cleanPath(""), ".");
  EXPECT_EQ(sys::cleanPath("a/.."), ".");
  EXPECT_EQ(sys::cleanPath("//"), "/");
}

TEST(Write, AllBytesArriveThroughAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string data(200000, 'x');  // larger than a pipe's buffer: needs a reader and partial writes
  std::string got;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The child reports writeAll's result through its exit status; _exit leaves the stdio buffers
    // and exit handlers copied from the parent alone.
    _exit(sys::writeAll(fds[1], data) ? 0 : 1);
  }
  // The parent must drop its own write end, or read would never see end of file after the child
  // exits and the loop would hang.
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(got, data);
}

// Bounded reads relative to a directory: the limit, links followed or
// refused, and never a wait on a named pipe.
TEST(ReadFileAt, LimitsLinksAndKinds) {
  // The files sit one byte either side of the limit of 4 passed below, so "four" fits and "five"
  // must be refused.
  testutil::TempDir dir;
  testutil::writeFile(dir / "four", "abcd");
  testutil::writeFile(dir / "five", "abcde");
  // The link target is relative, so it resolves to "four" inside the same directory.
  ASSERT_EQ(symlink("four", (dir / "link").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
  struct Case {
    const char* name;
    sys::links how;
    bool ok;
    const char* want;
  } cases[] = {
      {"four", sys::links::kFollow, true, "abcd"},  {"four", sys::links::kRefuse, true, "abcd"},
      {"five", sys::links::kFollow, false, ""},     {"five", sys::links::kRefuse, false, ""},
      {"link", sys::links::kFollow, true, "abcd"},  {"link", sys::links::kRefuse, false, ""},
      {"fifo", sys::links::kFollow, true, ""},      {"fifo", sys::links::kRefuse, false, ""},
      {"sub", sys::links::kRefuse, false, ""},      {"missing", sys::links::kFollow, false, ""},
  };
  const sys::Fd d(sys::openDirPath(dir.path().c_str()));
  ASSERT_TRUE(d.ok());
  for (const Case& c : cases) {
    // The sentinel shows whether a successful read replaced the output; after a failure the
    // contents are not checked.
    std::string got = "untouched";
    // A named pipe with no writer, followed, must still return at once with nothing read.
    const bool ok = sys::readFileAt(d.get(), c.name, 4, c.how, &got);
    EXPECT_EQ(ok, c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(got, c.want) << c.name;
    }
  }
}

// The buffer follows what the descriptor holds: a small file under a large
// limit costs its size, and a file longer than its status said (one that grew
// while read, a pipe) is read on up to one byte past the limit.
TEST(ReadUpTo, SizedByWhatIsThere) {
  testutil::TempDir dir;
  testutil::writeFile(dir / "small", std::string(100, 's'));
  const sys::Fd d(sys::openDirPath(dir.path().c_str()));
  ASSERT_TRUE(d.ok());
  for (sys::links how : {sys::links::kFollow, sys::links::kRefuse}) {
    std::string got;
    // The limit here is 2 MiB (2 << 20 = 2097152 bytes), far above the file's 100 bytes.
    ASSERT_TRUE(sys::readFileAt(d.get(), "small", size_t(2) << 20, how, &got));
    EXPECT_EQ(got, std::string(100, 's'));
    // A capacity this small shows the buffer was sized from what the file holds, not from the
    // limit.
    EXPECT_LT(got.capacity(), 4096u) << "a 100-byte file read under a 2 MiB limit";
  }

  const std::string text(100000, 't');
  testutil::writeFile(dir / "grown", text);
  // expected is the size the caller believes the descriptor holds; the read goes on past it until
  // end of file or one byte beyond limit.
  struct Case {
    size_t expected, limit;
    size_t wantSize;  // bytes read
  } cases[] = {
      {text.size(), text.size(), text.size()},      // the size as told
      {10, text.size(), text.size()},               // told less: read on
      {0, text.size(), text.size()},                // told nothing
      {10, 50000, 50001},                           // more than the limit: one byte past it
      {text.size(), 50000, 50001},                  // told more than the limit
      {0, 0, 1},
  };
  for (const Case& c : cases) {
    // A fresh descriptor for each case, so every read starts at offset 0.
    const sys::Fd fd(open((dir / "grown").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.ok());
    std::string got;
    EXPECT_TRUE(sys::readUpTo(fd.get(), c.expected, c.limit, &got));
    EXPECT_EQ(got.size(), c.wantSize) << c.expected << " " << c.limit;
    EXPECT_EQ(got, text.substr(0, c.wantSize));
    // For limit 50000 the bound is 2 * 50001 = 100002 bytes; for limit 0 it falls back to 8192.
    EXPECT_LE(got.capacity(), std::max<size_t>(2 * (c.limit + 1), 8192)) << "bounded by the limit";
  }

  // A pipe tells no size: read whole, however it comes.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // 100000 bytes exceed a pipe's buffer, so the writer must run beside readUpTo. Closing its end
  // gives the end of file that finishes the read.
  std::thread writer([&] {
    sys::writeAll(fds[1], text);
    close(fds[1]);
  });
  std::string got;
  EXPECT_TRUE(sys::readUpTo(fds[0], 0, size_t(1) << 20, &got));
  writer.join();
  close(fds[0]);
  EXPECT_EQ(got, text);

  // A read error is reported as one.
  const sys::Fd dirFd(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A descriptor open on a directory cannot be read as a file, so readUpTo must report failure
  // rather than an empty success.
  EXPECT_FALSE(sys::readUpTo(dirFd.get(), 0, 100, &got));
}

TEST(RandomBytes, FreshEachCallAndBounded) {
  unsigned char a[16] = {}, b[16] = {};
  ASSERT_TRUE(sys::randomBytes(a, sizeof a));
  ASSERT_TRUE(sys::randomBytes(b, sizeof b));
  // Two 16-byte draws should differ; equal ones by chance would have odds of 2^-128.
  EXPECT_NE(memcmp(a, b, sizeof a), 0);
  unsigned char big[257];
  // A request of 257 bytes must be refused, while 16 bytes succeed.
  EXPECT_FALSE(sys::randomBytes(big, sizeof big));
}

namespace {

// Letters cycle from A to Z, so pattern(28) ends "...YZAB". The text holds no ESC or BEL that
// could end a sequence early.
std::string pattern(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += char('A' + i % 26);
  return s;
}

}  // namespace

TEST(WriteWithin, FinishesAWriteCutShortByAFullTerminal) {
  testutil::Pty pty;
  // The terminal is filled until it takes no more, so writeWithin's first write is cut short and
  // it must wait for room.
  const size_t filled = pty.fill();
  ASSERT_GT(filled, 0u);
  const std::string data = "\x1b]777;quarvo-link;" + pattern(4000) + "\x07";
  std::string got;
  std::thread reader([&] {
    // The delay makes writeWithin start against a full terminal, before anyone reads.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    char buf[8192];
    // The reader expects the filler first and then the whole sequence; the 3-second poll stops it
    // from hanging if bytes are lost.
    while (got.size() < filled + data.size()) {
      pollfd p{pty.master, POLLIN, 0};
      if (poll(&p, 1, 3000) <= 0) break;
      ssize_t n = read(pty.master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, size_t(n));
    }
  });
  // The return value is the number of bytes written, which must be the whole sequence.
  EXPECT_EQ(sys::writeWithin(pty.slave, data, 3000), data.size());
  reader.join();
  ASSERT_EQ(got.size(), filled + data.size());
  EXPECT_EQ(got.substr(filled), data);
}

TEST(WriteWithin, GivesUpWhenNobodyReads) {
  testutil::Pty pty;
  ASSERT_GT(pty.fill(), 0u);
  const auto start = std::chrono::steady_clock::now();
  // No one reads, so once the 100 ms budget is spent fewer than all 3000 bytes have gone.
  EXPECT_LT(sys::writeWithin(pty.slave, pattern(3000), 100), 3000u);
  const auto took = std::chrono::steady_clock::now() - start;
  // The 95 ms floor allows for clock rounding; the 1500 ms ceiling shows it gives up rather than
  // blocking.
  EXPECT_GE(took, std::chrono::milliseconds(95));
  EXPECT_LT(took, std::chrono::milliseconds(1500));
}

TEST(WriteWithin, WriteErrorsEndAtOnce) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  // Ignoring SIGPIPE turns a write into a pipe with no reader into an EPIPE error instead of
  // killing the test.
  signal(SIGPIPE, SIG_IGN);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sys::writeWithin(fds[1], "x", 5000), 0u);  // EPIPE: no reader
  EXPECT_EQ(sys::writeWithin(-1, "x", 5000), 0u);     // EBADF
  // Both errors end the call well inside the 5-second budget instead of retrying until it runs
  // out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  close(fds[1]);
}
