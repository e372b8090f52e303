// Lexical path joining and whole writes.
#include "sys.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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
