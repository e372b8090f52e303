// Times whole processes, each started with a file on standard input, the way
// the agent starts the hook: spawn, run, wait, measured by the wall clock.
//
//   spawn_timer RUNS WARMUP INPUT FRESH -- NAME PROG [ARGS...] [-- NAME PROG [ARGS...]]...
//
// The commands take turns, one run each per round, so that load from other
// processes falls on all of them alike. Before every run the directory FRESH
// (unless "-") is removed with everything in it, outside the timed span, so a
// run that stores a file always finds the store as a first run does. Standard
// output and standard error go to /dev/null. Prints one line per command:
//   NAME median_ns mean_ns min_ns max_ns
// and exits 1 when a run fails to start or exits other than with status 0.
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct command {
  std::string name;
  std::vector<char*> argv;  // null-terminated
  std::vector<int64_t> ns;
};

int64_t nowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int removeEntry(const char* path, const struct stat*, int, FTW*) {
  ::remove(path);
  return 0;
}

void removeTree(const char* path) {
  nftw(path, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// One timed run of `cmd` with `input` on standard input; -1 when it failed.
int64_t runOnce(const command& cmd, const char* input) {
  int in = ::open(input, O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int64_t start = nowNs();
  int err = posix_spawn(&pid, cmd.argv[0], &actions, nullptr, cmd.argv.data(), environ);
  int status = 0;
  if (err == 0) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  const int64_t elapsed = nowNs() - start;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in);
  if (err != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return elapsed;
}

int usage() {
  std::fprintf(stderr,
               "usage: spawn_timer RUNS WARMUP INPUT FRESH -- NAME PROG [ARGS...] [-- NAME PROG ...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8 || std::strcmp(argv[5], "--") != 0) return usage();
  const int runs = std::atoi(argv[1]);
  const int warmup = std::atoi(argv[2]);
  const char* input = argv[3];
  const char* fresh = std::strcmp(argv[4], "-") == 0 ? nullptr : argv[4];
  if (runs < 1 || warmup < 0) return usage();

  std::vector<command> cmds;
  for (int i = 6; i < argc;) {
    command c;
    c.name = argv[i++];
    while (i < argc && std::strcmp(argv[i], "--") != 0) c.argv.push_back(argv[i++]);
    ++i;  // the separator
    if (c.argv.empty()) return usage();
    c.argv.push_back(nullptr);
    cmds.push_back(std::move(c));
  }

  for (int round = 0; round < warmup + runs; ++round) {
    for (command& c : cmds) {
      if (fresh) removeTree(fresh);
      const int64_t ns = runOnce(c, input);
      if (ns < 0) {
        std::fprintf(stderr, "spawn_timer: %s failed\n", c.name.c_str());
        return 1;
      }
      if (round >= warmup) c.ns.push_back(ns);
    }
  }
  if (fresh) removeTree(fresh);

  for (command& c : cmds) {
    std::sort(c.ns.begin(), c.ns.end());
    const size_t n = c.ns.size();
    const int64_t median = n % 2 ? c.ns[n / 2] : (c.ns[n / 2 - 1] + c.ns[n / 2]) / 2;
    int64_t sum = 0;
    for (int64_t v : c.ns) sum += v;
    std::printf("%s %lld %lld %lld %lld\n", c.name.c_str(), (long long)median,
                (long long)(sum / int64_t(n)), (long long)c.ns.front(), (long long)c.ns.back());
  }
  return 0;
}
