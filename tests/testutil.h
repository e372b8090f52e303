// Helpers shared by the tests: temporary directories, files, and running the
// built binary as a child process.
#ifndef QUARVO_TESTUTIL_H_
#define QUARVO_TESTUTIL_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "claude.h"

namespace testutil {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// (links removed as links) when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// Removes `path` and everything below it without following symbolic links.
void removeTree(const std::string& path);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, std::string_view data, int mode = 0600);
bool exists(const std::string& path);  // lstat succeeds
// Names in a directory, without "." and "..", sorted.
std::vector<std::string> listDir(const std::string& path);

// Binds an AF_UNIX socket at `path` (a socket file nobody serves after the fd closes).
void makeSocketFile(const std::string& path);

// The link key the tests' terminal publishes.
inline constexpr std::string_view kTestKey = "0123456789abcdef0123456789ABCDEF";

// A HOME whose state directory the terminal has furnished: link.sock a
// socket, link.key holding `key`.
struct LinkedHome {
  explicit LinkedHome(std::string_view key = kTestKey);
  TempDir home;
  std::string state;  // home/.quarvo
};

// The payload text of a signed text: the text without its "h", which must be
// the HMAC (worked out by openssl) of that payload text under `key`; a test
// failure otherwise.
std::string verifiedText(const std::string& signedText, std::string_view key = kTestKey);

// The signed text of every OSC 777 quarvo-link sequence in `written`, in order.
std::vector<std::string> sequenceTexts(const std::string& written);

// A pseudo-terminal in raw mode. The test holds the slave side open (not
// blocking), so the master keeps what a program wrote after it has gone.
struct Pty {
  int master = -1, slave = -1;
  std::string path;  // the slave's device, for a program to open
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  // Everything written to the terminal so far (waits 200 ms for more).
  std::string drain();
  // Writes to the slave until the terminal takes no more, also after the
  // kernel has had time to move what it holds along; the bytes written.
  size_t fill();
};

// The path of `rel` in the project's source tree.
std::string sourcePath(std::string_view rel);

// A test event from tests/data.
std::string sample(std::string_view name);

struct Result {
  int status = -1;  // exit status, or -1 when killed by a signal
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] the program) with exactly `envp` as its environment and
// `input` on standard input; fails the test if it runs longer than `timeoutSec`.
// With `terminal`, the program starts a session of its own whose controlling
// terminal is that terminal device, or none when it is empty.
Result runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& envp,
                  std::string_view input, int timeoutSec = 30,
                  const std::optional<std::string>& terminal = std::nullopt);

// The command line that runs the built quarvo-hook with `args`: the binary,
// preceded by the emulator that runs it when the build is a cross build.
std::vector<std::string> hookCommand(const std::vector<std::string>& args);

// True when hookCommand starts the hook through an emulator.
bool hookEmulated();

// RFC 4648 section 5 decoding without padding; throws on a bad character.
std::string base64urlDecode(std::string_view s);

// The payload text carried by an output line: the line must have the exact
// frame {"terminalSequence":"\u001b]777;quarvo-link;<body>\u0007"}\n.
std::string payloadOfLine(std::string_view line);

// `s` with every occurrence of each `from` replaced by its `to`, such as the
// long ids of recorded sessions by short names in a table of expectations.
std::string replaceAll(std::string s, const std::vector<std::pair<std::string, std::string>>& fromTo);

// Lowercase hex digits of `bytes`.
std::string hex(std::string_view bytes);

// First 32 hex digits of what `openssl dgst -sha256 <args>` prints for
// `message`: an SHA-256 or, with HMAC arguments, an HMAC worked out outside
// the program's code.
std::string openssl(std::vector<std::string> args, std::string_view message);

// One readable line per translation: "none" without a notice, else the
// payload's JSON and, with a snapshot record, " base=<kind>" and the content
// quoted when there is any; for an edit measured from the file (a notice for
// each file, alike but for "f"), the payload without "f", " measure=<what>"
// and each file, "(whole)" after those created or replaced whole and "r":[...]
// after those whose changed lines the agent gave.
std::string show(const quarvo::notices& ns);

}  // namespace testutil

#endif  // QUARVO_TESTUTIL_H_
