#include "ancestor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sys.h"
#include "terminal.h"

#if defined(__linux__)  // Linux: a process's facts are files in /proc/PID
#include <sys/sysmacros.h>
#else  // macOS and the BSDs: a process's facts come from sysctl, its terminal's name from devname
#include <sys/param.h>
#include <sys/sysctl.h>
#if defined(__FreeBSD__) || defined(__DragonFly__)  // their struct kinfo_proc is in <sys/user.h>
#include <sys/user.h>
#endif
#endif

namespace quarvo {

namespace {

// What the walk needs of one process.
struct processFacts {
  pid_t parent = 0;
  uid_t realUser = 0, effectiveUser = 0;
  bool hasTerminal = false;
  dev_t terminal = 0;  // its controlling terminal, when it has one
};

// Whether `st` is a character device `want` owned by `uid`.
bool theDevice(const struct stat& st, dev_t want, uid_t uid) {
  return S_ISCHR(st.st_mode) && st.st_rdev == want && st.st_uid == uid;
}

// `path` (relative to `dir`) opened for writing when it names the terminal
// device `want` owned by `uid`, checked before the open and again, with
// a terminal's attributes read, on the open descriptor; -1 otherwise.
int openVerified(int dir, const char* path, dev_t want, uid_t uid) {
  struct stat st;
  if (sys::retry([&] { return ::fstatat(dir, path, &st, 0); }) != 0 || !theDevice(st, want, uid))
    return -1;
  const int fd =
      sys::retry([&] { return ::openat(dir, path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return -1;
  struct termios t;  // isatty(), asked again when interrupted
  if (sys::retry([&] { return ::fstat(fd, &st); }) != 0 || !theDevice(st, want, uid) ||
      sys::retry([&] { return ::tcgetattr(fd, &t); }) != 0) {
    sys::closeFd(fd);
    return -1;
  }
  return fd;
}

#if defined(__linux__)  // Linux: /proc/PID held open, so every fact read is of that one process

// The next whitespace-separated number of `text` from `*at` on, or nothing.
template <class T>
bool nextNumber(std::string_view text, size_t* at, T* out) {
  while (*at < text.size() && (text[*at] == ' ' || text[*at] == '\t')) ++*at;
  const char* first = text.data() + *at;
  const auto [end, ec] = std::from_chars(first, text.data() + text.size(), *out);
  if (ec != std::errc() || end == first) return false;
  *at += size_t(end - first);
  return true;
}

// The fields after the command name in /proc/PID/stat's line: state, ppid,
// pgrp, session, tty_nr.
bool parseStat(std::string_view line, pid_t* parent, long* ttyNr) {
  const size_t close = line.rfind(')');  // the command name may hold anything, ')' too
  if (close == std::string_view::npos || close + 3 > line.size() || line[close + 1] != ' ') return false;
  size_t at = close + 3;  // past ") " and the state letter
  long ppid, pgrp, session;
  if (!nextNumber(line, &at, &ppid) || !nextNumber(line, &at, &pgrp) || !nextNumber(line, &at, &session) ||
      !nextNumber(line, &at, ttyNr))
    return false;
  *parent = pid_t(ppid);
  return true;
}

// The real and effective user of /proc/PID/status's "Uid:" line.
bool parseUsers(std::string_view status, uid_t* real, uid_t* effective) {
  const size_t at = status.find("\nUid:");
  if (at == std::string_view::npos) return false;
  size_t from = at + 5;
  unsigned long r, e;
  if (!nextNumber(status, &from, &r) || !nextNumber(status, &from, &e)) return false;
  *real = uid_t(r);
  *effective = uid_t(e);
  return true;
}

// The first bytes of the file `name` in `dir` (a file under /proc, no link
// followed, opened without blocking), read into `buf`: the fields wanted stand
// near the start, far within its size. Empty when it cannot be read.
std::string_view readStart(int dir, const char* name, char* buf, size_t size) {
  const sys::Fd fd(sys::retry([&] { return ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
  if (!fd.ok()) return {};
  size_t got = 0;
  while (got < size) {
    const ssize_t n = sys::retry([&] { return ::read(fd.get(), buf + got, size - got); });
    if (n < 0) return {};
    if (n == 0) break;
    got += size_t(n);
  }
  return std::string_view(buf, got);
}

class process {
 public:
  explicit process(pid_t pid) : dir_(sys::openDirPath(("/proc/" + std::to_string(pid)).c_str())) {}

  bool facts(uid_t uid, processFacts* out) {
    // The directory's owner is the process's effective user, or root for one
    // that may not be inspected; its status names both users.
    struct stat st;
    if (!dir_.ok() || sys::retry([&] { return ::fstat(dir_.get(), &st); }) != 0 ||
        st.st_uid != uid)
      return false;
    // The stat line's fields wanted follow a command name of at most 64
    // bytes; the Uid line follows eight short ones.
    char stat[512], status[1024];
    long tty;
    if (!parseStat(readStart(dir_.get(), "stat", stat, sizeof stat), &out->parent, &tty) ||
        !parseUsers(readStart(dir_.get(), "status", status, sizeof status), &out->realUser,
                    &out->effectiveUser))
      return false;
    out->hasTerminal = tty != 0;
    // tty_nr: the minor in bits 0-7 and 20-31, the major in bits 8-19.
    const unsigned long t = static_cast<unsigned long>(tty);
    out->terminal = makedev((t >> 8) & 0xfff, (t & 0xff) | ((t >> 12) & 0xfff00));
    return true;
  }

  // The terminal as the process holds it on its standard descriptors, else
  // the pseudo-terminal's own name when it is one (majors 136-143).
  int openTerminal(dev_t tty, uid_t uid) {
    for (const char* held : {"fd/0", "fd/1", "fd/2"}) {
      const int fd = openVerified(dir_.get(), held, tty, uid);
      if (fd >= 0) return fd;
    }
    const unsigned maj = major(tty), min = minor(tty);
    if (maj < 136 || maj > 143) return -1;
    const std::string pts = "/dev/pts/" + std::to_string((maj - 136) * 256 + min);
    return openVerified(AT_FDCWD, pts.c_str(), tty, uid);
  }

 private:
  sys::Fd dir_;
};

#else  // macOS and the BSDs: sysctl's record of the process, the device found by devname

// The terminal field is NODEV for a process without a controlling terminal.
class process {
 public:
  explicit process(pid_t pid) : pid_(pid) {}

  bool facts(uid_t, processFacts* out);

  int openTerminal(dev_t tty, uid_t uid) {
    const char* name = ::devname(tty, S_IFCHR);
    if (name == nullptr || *name == '\0' || *name == '?') return -1;
    const std::string path = std::string("/dev/") + name;
    return openVerified(AT_FDCWD, path.c_str(), tty, uid);
  }

 private:
  pid_t pid_;
};

// What each system's sysctl record is called, how it is asked for (OpenBSD
// and NetBSD take the record's size and a count too) and where its fields are;
// the query and the checks are the same everywhere.
inline processFacts factsOf(pid_t parent, uid_t real, uid_t effective, dev_t tty) {
  return {parent, real, effective, tty != NODEV, tty};
}
#if defined(__APPLE__)  // Darwin: kinfo_proc's kp_proc and kp_eproc
using procRecord = struct kinfo_proc;
constexpr int kProcQuery = KERN_PROC;
constexpr u_int kQueryWords = 4;
processFacts factsOf(const procRecord& kp) {
  return factsOf(kp.kp_eproc.e_ppid, kp.kp_eproc.e_pcred.p_ruid, kp.kp_eproc.e_ucred.cr_uid,
                 kp.kp_eproc.e_tdev);
}
#elif defined(__FreeBSD__)  // FreeBSD: kinfo_proc's ki_ fields
using procRecord = struct kinfo_proc;
constexpr int kProcQuery = KERN_PROC;
constexpr u_int kQueryWords = 4;
processFacts factsOf(const procRecord& kp) { return factsOf(kp.ki_ppid, kp.ki_ruid, kp.ki_uid, kp.ki_tdev); }
#elif defined(__DragonFly__)  // DragonFly BSD: kinfo_proc's kp_ fields
using procRecord = struct kinfo_proc;
constexpr int kProcQuery = KERN_PROC;
constexpr u_int kQueryWords = 4;
processFacts factsOf(const procRecord& kp) { return factsOf(kp.kp_ppid, kp.kp_ruid, kp.kp_uid, kp.kp_tdev); }
#elif defined(__OpenBSD__)  // OpenBSD: kinfo_proc, asked for with its size and a count
using procRecord = struct kinfo_proc;
constexpr int kProcQuery = KERN_PROC;
constexpr u_int kQueryWords = 6;
processFacts factsOf(const procRecord& kp) { return factsOf(kp.p_ppid, kp.p_ruid, kp.p_uid, kp.p_tdev); }
#elif defined(__NetBSD__)  // NetBSD: KERN_PROC2 and its kinfo_proc2, with its size and a count
using procRecord = struct kinfo_proc2;
constexpr int kProcQuery = KERN_PROC2;
constexpr u_int kQueryWords = 6;
processFacts factsOf(const procRecord& kp) { return factsOf(kp.p_ppid, kp.p_ruid, kp.p_uid, kp.p_tdev); }
#else  // elsewhere no process's facts are known, and nothing is written
#define QUARVO_NO_PROCESS_FACTS 1
#endif

#if defined(QUARVO_NO_PROCESS_FACTS)
bool process::facts(uid_t, processFacts*) { return false; }
#else
bool process::facts(uid_t, processFacts* out) {
  procRecord kp{};
  size_t len = sizeof kp;
  int mib[] = {CTL_KERN, kProcQuery, KERN_PROC_PID, pid_, int(sizeof kp), 1};
  if (::sysctl(mib, kQueryWords, &kp, &len, nullptr, 0) != 0 || len != sizeof kp) return false;
  *out = factsOf(kp);
  return true;
}
#endif

#endif

}  // namespace

int openAncestorTerminal(pid_t pid, uid_t uid) {
  for (int step = 0; step < kMaxAncestorSteps && pid > 0; ++step) {
    process proc(pid);
    processFacts f;
    if (!proc.facts(uid, &f) || f.realUser != uid || f.effectiveUser != uid) return -1;
    if (f.hasTerminal) return proc.openTerminal(f.terminal, uid);
    pid = f.parent;
  }
  return -1;
}

std::optional<uint64_t> processTerminal(pid_t pid, uid_t uid) {
  process proc(pid);
  processFacts f;
  if (!proc.facts(uid, &f) || f.realUser != uid || f.effectiveUser != uid || !f.hasTerminal) return std::nullopt;
  return uint64_t(f.terminal);
}

void writeAncestorTerminal(std::string_view bytes) {
  const sys::Fd fd(openAncestorTerminal(::getpid(), ::getuid()));
  if (fd.ok()) writeOpenTerminal(fd.get(), bytes);
}

}  // namespace quarvo
