// The snapshot store under real concurrency: separate processes racing to
// publish, remove and sweep in one base directory, as parallel hook runs do.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "snapshots.h"
#include "sys.h"
#include "util/files.h"

namespace quarvo {
namespace {

using testutil::listDir;
using testutil::readFile;
using testutil::TempDir;

constexpr const char* kFile = "/home/u/project/shared.txt";

// The previous content that writer `w` reports: recognisable by its byte and length.
std::string contentOf(int w) { return std::string(20000 + size_t(w) * 13, char('a' + w % 26)); }

// The writer whose complete snapshot `bytes` is, or -1 when it is not one.
int writerOf(const std::string& bytes, int writers) {
  if (bytes.compare(0, kHeadContent.size(), kHeadContent) != 0) return -1;
  std::string body = bytes.substr(kHeadContent.size());
  for (int w = 0; w < writers; ++w)
    if (body == contentOf(w)) return w;
  return -1;
}

// Children wait on a pipe until the parent closes it, so they start together.
class Gate {
 public:
  Gate() {
    if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Gate() {
    if (fds_[0] >= 0) close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  bool ok() const { return fds_[0] >= 0; }
  // In a child: blocks until the gate opens.
  void wait() {
    close(fds_[1]);
    char c;
    while (read(fds_[0], &c, 1) < 0 && errno == EINTR) {
    }
  }
  void open() {
    close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2];
};

// Forks a child that waits for the gate, runs `body` and exits with its result.
pid_t spawn(Gate& gate, const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    gate.wait();
    _exit(body());
  }
  return pid;
}

// Exit status of `pid` (waits), -1 when it did not exit normally.
int reap(pid_t pid) {
  int st = 0;
  if (waitpid(pid, &st, 0) != pid) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(SnapshotsConcurrencyTest, RacingWritersPublishOneCompleteSnapshot) {
  constexpr int kWriters = 32;
  constexpr int kRounds = 8;
  TempDir tmp;
  std::string base = tmp / "base";
  const std::string name = baseName(kFile);
  int returnedName = 0, snapshots = 0, tempFiles = 0;
  std::vector<int> wins(kWriters, 0);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    std::string session = "race-" + std::to_string(round);
    Gate gate;
    ASSERT_TRUE(gate.ok());
    std::vector<pid_t> pids;
    // Each writer exits with the index of the writer whose content it finds
    // under the name it was given, right after writeBase returned.
    const std::string path = base + "/" + session + "/" + name;
    for (int w = 0; w < kWriters; ++w) {
      pids.push_back(spawn(gate, [&, w] {
        const sys::Fd state(sys::openDirPath(tmp.path().c_str()));
        if (writeBase(state.get(), session, kFile, baseJob{std::string(kHeadContent), contentOf(w)}) != name)
          return 200;
        int seen = writerOf(readFile(path), kWriters);
        return seen < 0 ? 201 : seen;
      }));
      ASSERT_GT(pids.back(), 0);
    }
    gate.open();
    std::vector<int> seen;
    for (pid_t pid : pids) seen.push_back(reap(pid));
    int winner = writerOf(readFile(path), kWriters);
    ASSERT_GE(winner, 0) << "the snapshot is not one writer's complete content";
    ++wins[winner];
    ++snapshots;
    // The first link wins and is never replaced: every writer saw the same snapshot.
    for (int status : seen) {
      EXPECT_EQ(status, winner);
      returnedName += status >= 0 && status < kWriters;
    }
    std::vector<std::string> entries = listDir(base + "/" + session);
    for (const std::string& e : entries) tempFiles += e[0] == '.';
    EXPECT_EQ(entries, std::vector<std::string>{name});
  }
  int distinctWinners = 0;
  for (int n : wins) distinctWinners += n > 0;
  std::printf("[ figures  ] %d rounds x %d writers: %d returned the name, %d snapshots, "
              "%d temporary files left, %d different winning writers\n",
              kRounds, kWriters, returnedName, snapshots, tempFiles, distinctWinners);
  EXPECT_EQ(returnedName, kRounds * kWriters);
  EXPECT_EQ(tempFiles, 0);
}

// Checks every final-named regular file in `base`/s without following links:
// each must be a complete snapshot. Returns the number checked; counts the
// bad ones in `bad`.
int checkSnapshots(const std::string& base, int writers, int* bad) {
  int baseFd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (baseFd < 0) return 0;
  int dirFd = openat(baseFd, "s", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  close(baseFd);
  if (dirFd < 0) return 0;
  DIR* d = fdopendir(dirFd);
  if (!d) {
    close(dirFd);
    return 0;
  }
  int checked = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int fd = openat(dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;  // a link, or already removed
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      std::string bytes;
      char buf[65536];
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) > 0) bytes.append(buf, size_t(n));
      ++checked;
      if (writerOf(bytes, writers) < 0) ++*bad;
    }
    close(fd);
  }
  closedir(d);
  return checked;
}

// Counts names beginning with "." + 32 hex digits + "." anywhere below `dir`.
int countTempFiles(const std::string& dir) {
  int n = 0;
  for (const std::string& e : listDir(dir)) {
    std::string path = dir + "/" + e;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) n += countTempFiles(path);
    if (e.size() == 46 && e[0] == '.' && e[33] == '.') ++n;
  }
  return n;
}

// Writers of one session race with removals of that session ("start",
// "close"), with sweeps that find it stale, with a process planting links to
// an outside directory inside it, and with one swapping the session directory
// itself for such a link. Nothing may ever be done through a link, and no
// final name may ever hold a partial file.
TEST(SnapshotsConcurrencyTest, RemovalAndSweepRacingWritersNeverFollowLinks) {
  constexpr int kWriters = 8;
  constexpr int kIterations = 1000;
  TempDir tmp;
  std::string state = tmp / "state";
  std::string base = state + "/base";
  std::string session = base + "/s";
  std::string outside = tmp / "outside";
  ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  testutil::writeFile(outside + "/canary", "alive");
  const std::vector<std::string> files = {"/p/a", "/p/b", "/p/c", "/p/d"};
  const wallTime later = std::chrono::system_clock::now() + std::chrono::hours(72);

  Gate gate;
  ASSERT_TRUE(gate.ok());
  std::vector<pid_t> writers, others;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(spawn(gate, [&, w] {
      baseJob job{std::string(kHeadContent), contentOf(w)};
      const sys::Fd stateFd(sys::openDirPath(state.c_str()));
      for (int i = 0; i < kIterations; ++i) {
        const std::string& file = files[size_t(i + w) % files.size()];
        std::string got = writeBase(stateFd.get(), "s", file, job);
        if (!got.empty() && got != baseName(file)) return 1;
      }
      return 0;
    }));
  }
  for (int k = 0; k < 2; ++k) {  // a prompt and a session end
    others.push_back(spawn(gate, [&] {
      const sys::Fd stateFd(sys::openDirPath(state.c_str()));
      for (int i = 0; i < kIterations; ++i) {
        removeSession(stateFd.get(), "s");
      }
      return 0;
    }));
  }
  for (int k = 0; k < 2; ++k) {
    others.push_back(spawn(gate, [&] {
      const sys::Fd stateFd(sys::openDirPath(state.c_str()));
      for (int i = 0; i < kIterations; ++i) sweepBases(stateFd.get(), "other", later);
      return 0;
    }));
  }
  others.push_back(spawn(gate, [&] {  // plants links inside the session directory
    const std::string finalName = baseName(files[0]);
    for (int i = 0; i < kIterations * 4; ++i) {
      // Planted only into a real session directory, never through the swapped-in link.
      int baseFd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (baseFd < 0) continue;
      int dirFd = openat(baseFd, "s", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      close(baseFd);
      if (dirFd < 0) continue;
      symlinkat(outside.c_str(), dirFd, "escape");
      symlinkat((outside + "/canary").c_str(), dirFd, finalName.c_str());
      close(dirFd);
    }
    return 0;
  }));
  others.push_back(spawn(gate, [&] {  // swaps the session directory for a link
    std::string aside = base + "/aside";
    for (int i = 0; i < kIterations * 2; ++i) {
      if (rename(session.c_str(), aside.c_str()) != 0) continue;
      symlink(outside.c_str(), session.c_str());
      sched_yield();
      unlink(session.c_str());
      rename(aside.c_str(), session.c_str());
      rmdir(aside.c_str());
    }
    return 0;
  }));
  for (pid_t pid : writers) ASSERT_GT(pid, 0);
  for (pid_t pid : others) ASSERT_GT(pid, 0);
  gate.open();

  // Watch the session directory while the race runs.
  int checked = 0, bad = 0, failedChildren = 0;
  std::vector<bool> done(writers.size(), false);
  for (size_t running = writers.size(); running > 0;) {
    checked += checkSnapshots(base, kWriters, &bad);
    for (size_t i = 0; i < writers.size(); ++i) {
      int st = 0;
      if (done[i] || waitpid(writers[i], &st, WNOHANG) != writers[i]) continue;
      done[i] = true;
      --running;
      failedChildren += !(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
  }
  for (pid_t pid : others) failedChildren += reap(pid) != 0;
  checked += checkSnapshots(base, kWriters, &bad);
  int temps = countTempFiles(base);

  std::printf("[ figures  ] %d writers x %d edits racing 2 removers, 2 sweepers, a link planter "
              "and a directory swapper: %d snapshot files checked, %d incomplete, "
              "%d temporary files left\n",
              kWriters, kIterations, checked, bad, temps);
  EXPECT_EQ(failedChildren, 0);
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(temps, 0);
  EXPECT_EQ(listDir(outside), std::vector<std::string>{"canary"});
  EXPECT_EQ(readFile(outside + "/canary"), "alive");
}

}  // namespace
}  // namespace quarvo
