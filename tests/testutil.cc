/*
 * Test helpers create temporary directories that are removed recursively, read, write and list
 * files, and make socket files. runProgram runs a child program with piped standard streams under
 * a deadline, optionally in a new session with a controlling terminal, and openssl builds on it to
 * check HMACs. Pty opens a raw pseudo-terminal pair whose slave can be filled until writes stall
 * and whose master can be drained. Decoders pull the program's OSC 777 sequences and JSON output
 * lines apart through base64url, and show renders a batch of notices as one comparable line.
 */
#include "testutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testutil {

TempDir::TempDir() {
  const char* tmp = getenv("TMPDIR");
  // TMPDIR is used only when set and non-empty. mkdtemp replaces the XXXXXX in place, hence the
  // writable buffer.
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarvo-test-XXXXXX";
  // Throwing here means no TempDir ever exists without its directory.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() { removeTree(path_); }

// lstat means a symbolic link is unlinked, never followed into its target. A missing path is left
// alone, and other failures are ignored.
void removeTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // The chmod lets a directory that a test made unreadable or unwritable be listed and emptied
    // before rmdir.
    chmod(path.c_str(), 0700);
    for (const std::string& name : listDir(path)) removeTree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The loop carries on after short writes. A write returning 0 is treated as failure so the loop
// cannot spin forever.
void writeFile(const std::string& path, std::string_view data, int mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) {
      close(fd);
      throw std::runtime_error("cannot write " + path);
    }
    done += size_t(n);
  }
  close(fd);
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// "." and ".." are skipped and the names sorted, so tests can compare against a vector literal. A
// directory that cannot be opened lists as empty.
std::vector<std::string> listDir(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Binding creates the socket file on disk; closing the descriptor leaves the file behind with
// nothing listening on it.
void makeSocketFile(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL, so the path has to be strictly shorter than the
  // field.
  if (path.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long");
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    throw std::runtime_error("cannot bind " + path);
  }
  close(fd);
}

std::string sourcePath(std::string_view rel) {
  return std::string(QUARVO_TEST_DATA) + "/../../" + std::string(rel);
}

std::string sample(std::string_view name) {
  return readFile(std::string(QUARVO_TEST_DATA) + "/" + std::string(name));
}

// With an emulator configured, it becomes argv[0] and the hook binary is passed as its first
// argument.
std::vector<std::string> hookCommand(const std::vector<std::string>& args) {
#ifdef QUARVO_HOOK_EMULATOR
  std::vector<std::string> argv = {QUARVO_HOOK_EMULATOR};
#else
  std::vector<std::string> argv;
#endif
  argv.push_back(QUARVO_HOOK_BIN);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// A constant, not a look at a global, so that other files' static data may use it.
bool hookEmulated() {
#ifdef QUARVO_HOOK_EMULATOR
  return true;
#else
  return false;
#endif
}

Result runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& envp,
                  std::string_view input, int timeoutSec, const std::optional<std::string>& terminal) {
  int in[2], out[2], err[2];
  // pipe() and FD_CLOEXEC rather than pipe2(), which macOS lacks; the tests
  // start no threads, so no other fork can inherit the ends in between.
  for (int* p : {in, out, err}) {
    if (pipe(p) != 0) throw std::runtime_error("pipe failed");
    // Close-on-exec affects only the original pipe ends. dup2 onto 0, 1 and 2 makes new
    // descriptors without the flag, so the child keeps its standard streams.
    fcntl(p[0], F_SETFD, FD_CLOEXEC);
    fcntl(p[1], F_SETFD, FD_CLOEXEC);
  }
  std::vector<std::string> envStrings;
  // The child's environment is exactly envp; nothing is inherited from the test process.
  for (const auto& [k, v] : envp) envStrings.push_back(k + "=" + v);
  std::vector<char*> cargv, cenv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (auto& e : envStrings) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // A terminal path starts a new session and opens it as the controlling terminal. An empty
    // string gives a new session with none, and exit status 126 marks a failure of that setup.
    if (terminal) {
      // A new session has no controlling terminal; the first terminal its
      // leader opens becomes it.
      if (setsid() < 0) _exit(126);
      if (!terminal->empty()) {
        int t = open(terminal->c_str(), O_RDWR);
        if (t < 0) _exit(126);
        // The session keeps the terminal as its controlling terminal after this descriptor closes.
        close(t);
      }
    }
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execve(cargv[0], cargv.data(), cenv.data());
    // Exit status 127 means execve itself failed.
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A child that exits before reading all its input then makes write fail rather than killing the
  // test.
  signal(SIGPIPE, SIG_IGN);
  // Non-blocking stdin means a write never stalls while the child blocks on full output pipes,
  // which would deadlock both sides.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  Result r;
  size_t sent = 0;
  bool inOpen = true, outOpen = true, errOpen = true;
  // With no input, the child sees end of file at once.
  if (input.empty()) {
    close(in[1]);
    inOpen = false;
  }
  // The deadline is in whole seconds and checked once per turn. With poll waiting up to 1000 ms, a
  // hung child may be killed a second or two late.
  time_t deadline = time(nullptr) + timeoutSec;
  char buf[65536];
  // The loop ends when both output pipes reach end of file, not when the input is sent.
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    int iOut = -1, iErr = -1, iIn = -1;
    if (outOpen) { fds[n] = {out[0], POLLIN, 0}; iOut = n++; }
    if (errOpen) { fds[n] = {err[0], POLLIN, 0}; iErr = n++; }
    if (inOpen) { fds[n] = {in[1], POLLOUT, 0}; iIn = n++; }
    if (time(nullptr) > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      ADD_FAILURE() << "program did not finish within " << timeoutSec << " s";
      // A status of -2 marks the timeout, so the child, already reaped, is not waited for again
      // below.
      r.status = -2;
      break;
    }
    if (poll(fds, n, 1000) < 0 && errno != EINTR) break;
    // Any event, POLLHUP included, leads to a read; a read of 0 or an error marks that stream
    // closed.
    if (iOut >= 0 && fds[iOut].revents) {
      ssize_t k = read(out[0], buf, sizeof buf);
      if (k > 0) r.out.append(buf, size_t(k)); else outOpen = false;
    }
    if (iErr >= 0 && fds[iErr].revents) {
      ssize_t k = read(err[0], buf, sizeof buf);
      if (k > 0) r.err.append(buf, size_t(k)); else errOpen = false;
    }
    if (iIn >= 0 && fds[iIn].revents) {
      // Writes go out at most 64 KiB at a time, starting where the last one stopped.
      ssize_t k = write(in[1], input.data() + sent, std::min<size_t>(input.size() - sent, 1 << 16));
      if (k > 0) sent += size_t(k);
      // A failed write, such as EPIPE from a child that stopped reading, also closes stdin.
      if (k < 0 || sent == input.size()) {
        close(in[1]);
        inOpen = false;
      }
    }
  }
  if (inOpen) close(in[1]);
  close(out[0]);
  close(err[0]);
  if (r.status != -2) {
    int st = 0;
    waitpid(pid, &st, 0);
    // A child ended by a signal reports -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  return r;
}

// Sets up a state directory as a linked program would see it: a socket file with nothing
// listening, and the key in link.key.
LinkedHome::LinkedHome(std::string_view key) : state(home / ".quarvo") {
  EXPECT_EQ(mkdir(state.c_str(), 0700), 0);
  makeSocketFile(state + "/link.sock");
  writeFile(state + "/link.key", key);
}

std::string verifiedText(const std::string& signedText, std::string_view key) {
  const size_t tail = 40;  // ,"h":"<32 hex>"}
  if (signedText.size() <= tail) {
    ADD_FAILURE() << "unsigned: " << signedText;
    return "";
  }
  // Stripping the 40-byte signature field and restoring the closing brace turns {"v":1,"h":"<32
  // hex>"} back into {"v":1}, the text that was signed.
  const std::string text = signedText.substr(0, signedText.size() - tail) + "}";
  // The key is passed to openssl as hex, so any byte in it survives the command line.
  const std::string mac = openssl({"-mac", "HMAC", "-macopt", "hexkey:" + hex(key)}, text);
  // Only the first 32 hex digits of the HMAC-SHA256 are compared, as openssl returns them.
  EXPECT_EQ(signedText.substr(signedText.size() - tail), ",\"h\":\"" + mac + "\"}") << signedText;
  return text;
}

std::vector<std::string> sequenceTexts(const std::string& written) {
  constexpr std::string_view kOpener = "\x1b]777;quarvo-link;";
  std::vector<std::string> out;
  // Each sequence runs from its opener to the next BEL and is base64url-decoded. An unterminated
  // last sequence is ignored.
  for (size_t at = 0; (at = written.find(kOpener, at)) != std::string::npos;) {
    const size_t end = written.find('\x07', at);
    if (end == std::string::npos) break;
    out.push_back(base64urlDecode(written.substr(at + kOpener.size(), end - at - kOpener.size())));
    at = end + 1;
  }
  return out;
}

Pty::Pty() {
  // Both ends are non-blocking so fill and drain never block. O_NOCTTY keeps the pair from
  // becoming the test's controlling terminal, and failures are recorded without stopping the test.
  master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  EXPECT_GE(master, 0);
  EXPECT_EQ(grantpt(master), 0);
  EXPECT_EQ(unlockpt(master), 0);
  path = ptsname(master);
  slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  EXPECT_GE(slave, 0);
  termios t;
  tcgetattr(slave, &t);
  // Raw mode passes bytes unchanged, with no echo or newline translation, so readers see exactly
  // what was written.
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
}

Pty::~Pty() {
  close(slave);
  close(master);
}

std::string Pty::drain() {
  std::string out;
  char buf[8192];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    // Draining stops once 200 ms pass with nothing to read.
    if (poll(&p, 1, 200) <= 0) return out;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return out;
    out.append(buf, size_t(n));
  }
}

size_t Pty::fill() {
  const std::string chunk(4096, '.');
  size_t total = 0;
  // Writing stops after five failed writes in a row, 20 ms apart, so about 100 ms without
  // progress. The count returned is what a reader will see first.
  for (int idle = 0; idle < 5;) {
    ssize_t n = write(slave, chunk.data(), chunk.size());
    if (n > 0) {
      total += size_t(n);
      idle = 0;
    } else {
      ++idle;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return total;
}

std::string replaceAll(std::string s, const std::vector<std::pair<std::string, std::string>>& fromTo) {
  for (const auto& [from, to] : fromTo) {
    // Each pair works on the result of the pairs before it. The search resumes after the inserted
    // text, so "aa" with {"a","ab"} gives "abab" instead of looping.
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  }
  return s;
}

std::string base64urlDecode(std::string_view s) {
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    throw std::runtime_error("bad base64url character");
  };
  // Without padding, a length of 4n+1 leaves only 6 bits, not enough for any byte.
  if (s.size() % 4 == 1) throw std::runtime_error("bad base64url length");
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : s) {
    // Each character adds 6 bits, and a byte is taken once 8 are held. "QQ" gives 12 bits, the
    // byte 0x41, and 4 leftover bits that are dropped.
    acc = (acc << 6) | unsigned(val(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char((acc >> bits) & 0xFF));
    }
  }
  return out;
}

std::string payloadOfLine(std::string_view line) {
  constexpr std::string_view head = "{\"terminalSequence\":\"\\u001b]777;quarvo-link;";
  constexpr std::string_view tail = "\\u0007\"}\n";
  if (line.size() < head.size() + tail.size() || line.substr(0, head.size()) != head ||
      line.substr(line.size() - tail.size()) != tail)
    throw std::runtime_error("not an output line: " + std::string(line));
  return base64urlDecode(line.substr(head.size(), line.size() - head.size() - tail.size()));
}

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    // The high nibble comes first, in lowercase, so the bytes 0x01 0xff give "01ff".
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The message goes to openssl dgst on stdin. With -r the output starts with the digest in hex, of
// which the first 32 digits are returned.
std::string openssl(std::vector<std::string> args, std::string_view message) {
  std::vector<std::string> argv = {"/usr/bin/openssl", "dgst", "-sha256", "-r"};
  argv.insert(argv.end(), args.begin(), args.end());
  Result r = runProgram(argv, {}, message);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out.substr(0, 32);
}

std::string show(const quarvo::notices& ns) {
  using quarvo::storeStep;
  if (ns.empty()) return "none";
  const storeStep step = ns[0].step;
  // Only the before, after and drop steps may carry several notices, one per file.
  const bool measured = step == storeStep::kBefore || step == storeStep::kAfter || step == storeStep::kDrop;
  if (!measured) {
    if (ns.size() != 1) return std::to_string(ns.size()) + " notices for an event that is not a measured edit";
    std::string out = quarvo::marshal(ns[0].p);
    if (const std::optional<quarvo::baseJob>& job = ns[0].job) {
      std::string_view head = job->head;
      constexpr std::string_view kTag = "QUARVO-BASE 1 ";
      // The base head is shown without its tag and trailing newline when it has both, and the
      // content, quoted, only when non-empty.
      if (head.starts_with(kTag) && head.ends_with('\n'))
        head = head.substr(kTag.size(), head.size() - kTag.size() - 1);
      out += " base=" + std::string(head);
      if (!job->content.empty()) {
        out += " ";
        quarvo::appendQuoted(out, job->content);
      }
    }
    return out;
  }
  quarvo::payload common = ns[0].p;
  common.F.clear();
  std::string out = quarvo::marshal(common);
  out += step == storeStep::kBefore ? " measure=before" : step == storeStep::kAfter ? " measure=after" : " measure=drop";
  for (const quarvo::notice& n : ns) {
    quarvo::payload p = n.p;
    p.F.clear();
    // Measured notices must agree in step and in payload apart from F, carry no job, and have F
    // equal to the file's path. The common part is then shown once.
    if (n.step != step || quarvo::marshal(p) != quarvo::marshal(common) || n.job || n.p.F != n.file.path)
      return "notices that differ in more than their file";
    const quarvo::measuredFile& f = n.file;
    out += " " + f.path + (f.whole ? "(whole)" : "");
    if (!f.ranges) continue;
    quarvo::payload r;
    r.R = *f.ranges;
    const std::string json = quarvo::marshal(r);
    // A payload holding only R is marshalled, and the text from "r": up to, but not including, the
    // final brace is appended after the path.
    out += json.substr(json.find("\"r\":"), json.size() - json.find("\"r\":") - 1);
  }
  return out;
}

}  // namespace testutil
