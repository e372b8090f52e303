#include "ancestor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

// The fields after the command name in /proc/PID/stat's line: state, ppid,
// pgrp, session, tty_nr.
bool parseStat(std::string_view line, pid_t* parent, long* ttyNr) {
  const size_t close = line.rfind(')');  // the command name may hold anything, ')' too
  if (close == std::string_view::npos) return false;
  std::string rest(line.substr(close + 1));
  char state;
  long ppid, pgrp, session, tty;
  if (std::sscanf(rest.c_str(), " %c %ld %ld %ld %ld", &state, &ppid, &pgrp, &session, &tty) != 5)
    return false;
  *parent = pid_t(ppid);
  *ttyNr = tty;
  return true;
}

// The real and effective user of /proc/PID/status's "Uid:" line.
bool parseUsers(std::string_view status, uid_t* real, uid_t* effective) {
  const size_t at = status.find("\nUid:");
  if (at == std::string_view::npos) return false;
  std::string line(status.substr(at + 5, status.find('\n', at + 5) - (at + 5)));
  unsigned long r, e;
  if (std::sscanf(line.c_str(), "%lu %lu", &r, &e) != 2) return false;
  *real = uid_t(r);
  *effective = uid_t(e);
  return true;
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
    std::string stat, status;
    long tty;
    if (!sys::readFileAt(dir_.get(), "stat", 4096, sys::links::kRefuse, &stat) ||
        !parseStat(stat, &out->parent, &tty) ||
        !sys::readFileAt(dir_.get(), "status", 16384, sys::links::kRefuse, &status) ||
        !parseUsers(status, &out->realUser, &out->effectiveUser))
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

#if defined(__APPLE__)  // Darwin: kinfo_proc's kp_proc and kp_eproc
bool process::facts(uid_t, processFacts* out) {
  struct kinfo_proc kp{};
  size_t len = sizeof kp;
  int mib[] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, pid_};
  if (::sysctl(mib, 4, &kp, &len, nullptr, 0) != 0 || len != sizeof kp) return false;
  out->parent = kp.kp_eproc.e_ppid;
  out->realUser = kp.kp_eproc.e_pcred.p_ruid;
  out->effectiveUser = kp.kp_eproc.e_ucred.cr_uid;
  out->hasTerminal = kp.kp_eproc.e_tdev != NODEV;
  out->terminal = kp.kp_eproc.e_tdev;
  return true;
}
#elif defined(__FreeBSD__)  // FreeBSD: kinfo_proc's ki_ fields
bool process::facts(uid_t, processFacts* out) {
  struct kinfo_proc kp{};
  size_t len = sizeof kp;
  int mib[] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, pid_};
  if (::sysctl(mib, 4, &kp, &len, nullptr, 0) != 0 || len != sizeof kp) return false;
  out->parent = kp.ki_ppid;
  out->realUser = kp.ki_ruid;
  out->effectiveUser = kp.ki_uid;
  out->hasTerminal = kp.ki_tdev != NODEV;
  out->terminal = kp.ki_tdev;
  return true;
}
#elif defined(__DragonFly__)  // DragonFly BSD: kinfo_proc's kp_ fields
bool process::facts(uid_t, processFacts* out) {
  struct kinfo_proc kp{};
  size_t len = sizeof kp;
  int mib[] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, pid_};
  if (::sysctl(mib, 4, &kp, &len, nullptr, 0) != 0 || len != sizeof kp) return false;
  out->parent = kp.kp_ppid;
  out->realUser = kp.kp_ruid;
  out->effectiveUser = kp.kp_uid;
  out->hasTerminal = kp.kp_tdev != NODEV;
  out->terminal = kp.kp_tdev;
  return true;
}
#elif defined(__OpenBSD__)  // OpenBSD: KERN_PROC takes the record's size and count
bool process::facts(uid_t, processFacts* out) {
  struct kinfo_proc kp{};
  size_t len = sizeof kp;
  int mib[] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, pid_, int(sizeof kp), 1};
  if (::sysctl(mib, 6, &kp, &len, nullptr, 0) != 0 || len != sizeof kp) return false;
  out->parent = kp.p_ppid;
  out->realUser = kp.p_ruid;
  out->effectiveUser = kp.p_uid;
  out->hasTerminal = kp.p_tdev != NODEV;
  out->terminal = kp.p_tdev;
  return true;
}
#elif defined(__NetBSD__)  // NetBSD: KERN_PROC2 and its kinfo_proc2
bool process::facts(uid_t, processFacts* out) {
  struct kinfo_proc2 kp{};
  size_t len = sizeof kp;
  int mib[] = {CTL_KERN, KERN_PROC2, KERN_PROC_PID, pid_, int(sizeof kp), 1};
  if (::sysctl(mib, 6, &kp, &len, nullptr, 0) != 0 || len != sizeof kp) return false;
  out->parent = kp.p_ppid;
  out->realUser = kp.p_ruid;
  out->effectiveUser = kp.p_uid;
  out->hasTerminal = kp.p_tdev != NODEV;
  out->terminal = kp.p_tdev;
  return true;
}
#else  // elsewhere no process's facts are known, and nothing is written
bool process::facts(uid_t, processFacts*) { return false; }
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

void writeAncestorTerminal(std::string_view bytes) {
  const sys::Fd fd(openAncestorTerminal(::getpid(), ::getuid()));
  if (fd.ok()) writeOpenTerminal(fd.get(), bytes);
}

}  // namespace quarvo
