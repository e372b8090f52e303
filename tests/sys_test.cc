// Lexical path joining, whole writes, bounded reads and the random source.
#include "sys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "testutil.h"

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
  for (const Case& c : cases) EXPECT_EQ(sys::joinPath(c.a, c.b), c.want) << c.a << " + " << c.b;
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
    _exit(sys::writeAll(fds[1], data) ? 0 : 1);
  }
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
  testutil::TempDir dir;
  testutil::writeFile(dir / "four", "abcd");
  testutil::writeFile(dir / "five", "abcde");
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
    std::string got = "untouched";
    const bool ok = sys::readFileAt(d.get(), c.name, 4, c.how, &got);
    EXPECT_EQ(ok, c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(got, c.want) << c.name;
    }
  }
}

TEST(RandomBytes, FreshEachCallAndBounded) {
  unsigned char a[16] = {}, b[16] = {};
  ASSERT_TRUE(sys::randomBytes(a, sizeof a));
  ASSERT_TRUE(sys::randomBytes(b, sizeof b));
  EXPECT_NE(memcmp(a, b, sizeof a), 0);
  unsigned char big[257];
  EXPECT_FALSE(sys::randomBytes(big, sizeof big));
}
