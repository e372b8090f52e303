// Times whole processes, each started with a file on standard input, the way
// the agent starts the hook: spawn, run, wait, measured by the wall clock.
//
//   spawn_timer RUNS WARMUP INPUT FRESH -- NAME STEP [+ STEP]... [-- NAME STEP [+ STEP]...]...
//   STEP: [in=FILE] [put=SRC:DST]... [dir=DIR]... PROG [ARGS...]
//
// The commands take turns, one run each per round, so that load from other
// processes falls on all of them alike. A command of several steps (an agent's
// events before and after an edit) runs them one after the other and counts
// the sum of their times. A step reads FILE, else INPUT, on standard input;
// before it, outside the timed span, each SRC is copied over DST (the edited
// file as the agent left it), and each DIR is made with the folders above it
// (a store as a run in the middle of a turn finds it). Before every run of a command the directory
// FRESH (unless "-") is removed with everything in it, outside the timed span,
// so a run that stores a file always finds the store as a first run does.
// Standard output and standard error go to /dev/null, and each step runs in a
// session of its own, without a controlling terminal, so nothing is written to
// the terminal the benchmark runs in. Prints one line per command:
//   NAME median_ns mean_ns min_ns max_ns
// and exits 1 when a step fails to start or exits other than with status 0.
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
#include <utility>
#include <vector>

extern char** environ;

namespace {

struct step {
  const char* input = nullptr;
  std::vector<std::pair<std::string, std::string>> puts;  // source, destination
  std::vector<std::string> dirs;                          // made before the step
  std::vector<char*> argv;  // null-terminated
};

struct command {
  std::string name;
  std::vector<step> steps;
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

// Makes the folder `dir` and those above it; false when it cannot.
bool makeDirs(const std::string& dir) {
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at < dir.size() && dir[at] != '/') continue;
    if (::mkdir(dir.substr(0, at).c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Copies the file `from` over `to`; false when it cannot.
bool copyFile(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = out >= 0;
  char buf[65536];
  while (ok) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = ::write(out, buf + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      done += w;
    }
  }
  ::close(in);
  if (out >= 0 && ::close(out) != 0) ok = false;
  return ok;
}

// One timed run of `s` with `input` on standard input; -1 when it failed.
int64_t runOnce(const step& s, const char* input) {
  for (const auto& [from, to] : s.puts) {
    if (!copyFile(from, to)) return -1;
  }
  for (const std::string& d : s.dirs) {
    if (!makeDirs(d)) return -1;
  }
  int in = ::open(s.input ? s.input : input, O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid;
  const int64_t start = nowNs();
  int err = posix_spawn(&pid, s.argv[0], &actions, &attr, s.argv.data(), environ);
  int status = 0;
  if (err == 0) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  const int64_t elapsed = nowNs() - start;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in);
  if (err != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return elapsed;
}

// One timed run of every step of `cmd`: the sum of their times, -1 when one failed.
int64_t runCommand(const command& cmd, const char* input) {
  int64_t total = 0;
  for (const step& s : cmd.steps) {
    const int64_t ns = runOnce(s, input);
    if (ns < 0) return -1;
    total += ns;
  }
  return total;
}

int usage() {
  std::fprintf(stderr,
               "usage: spawn_timer RUNS WARMUP INPUT FRESH -- NAME STEP [+ STEP]... [-- NAME ...]\n"
               "       STEP: [in=FILE] [put=SRC:DST]... [dir=DIR]... PROG [ARGS...]\n");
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
    step st;
    for (; i <= argc; ++i) {
      const bool endCommand = i == argc || std::strcmp(argv[i], "--") == 0;
      if (endCommand || std::strcmp(argv[i], "+") == 0) {
        if (st.argv.empty()) return usage();
        st.argv.push_back(nullptr);
        c.steps.push_back(std::move(st));
        st = step();
        if (endCommand) {
          ++i;
          break;
        }
        continue;
      }
      const char* arg = argv[i];
      if (st.argv.empty() && std::strncmp(arg, "in=", 3) == 0) {
        st.input = arg + 3;
      } else if (st.argv.empty() && std::strncmp(arg, "put=", 4) == 0) {
        const char* colon = std::strchr(arg + 4, ':');
        if (colon == nullptr) return usage();
        st.puts.push_back({std::string(arg + 4, colon), std::string(colon + 1)});
      } else if (st.argv.empty() && std::strncmp(arg, "dir=", 4) == 0) {
        st.dirs.emplace_back(arg + 4);
      } else {
        st.argv.push_back(argv[i]);
      }
    }
    cmds.push_back(std::move(c));
  }
  for (int round = 0; round < warmup + runs; ++round) {
    for (command& c : cmds) {
      if (fresh) removeTree(fresh);
      const int64_t ns = runCommand(c, input);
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
