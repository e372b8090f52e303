// The entry's command dispatch and the hook run.
#ifndef QUARVO_MAIN_H_
#define QUARVO_MAIN_H_

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "agents.h"
#include "encode.h"
#include "terminal.h"

namespace quarvo {

// The process environment as the hook run sees it.
class env {
 public:
  virtual ~env() = default;
  // The variable's value; unset and empty both give "".
  virtual std::string Getenv(const char* name) const = 0;
  // The home directory, or nothing when it is unavailable.
  virtual std::optional<std::string> HomeDir() const = 0;
};

// `env` over the real process: HomeDir is $HOME when set and not empty.
class environ final : public env {
 public:
  std::string Getenv(const char* name) const override;
  std::optional<std::string> HomeDir() const override;
};

// Where the hook run reads its event from.
class byteSource {
 public:
  virtual ~byteSource() = default;
  // Reads up to `n` bytes: the count, 0 at the end of input, -1 on an error.
  virtual ssize_t read(char* buf, size_t n) = 0;
};

// Where output lines go.
class byteSink {
 public:
  virtual ~byteSink() = default;
  // Writes `bytes` in one write (continuing a partial one); the outcome is not reported.
  virtual void write(std::string_view bytes) = 0;
};

inline constexpr size_t kMaxEvent = 33554432;  // largest accepted hook event
inline constexpr size_t kMaxConf = 4096;       // largest accepted hook.conf
inline constexpr size_t kKeySize = 32;         // the only accepted size of link.key
inline constexpr std::string_view kVersion = QUARVO_VERSION;  // the project version, set by CMake

// Dispatches on the first of `args` (the arguments after the program's name):
// "version", "doctor", or the command of an agent. An agent's output goes to
// `out` or, wrapped for the multiplexer that TMUX and STY name, to `terminal`
// (no terminal: that output is dropped). The exit status: 0, but for a doctor
// that finds that nothing would reach the terminal.
int run(const std::vector<std::string_view>& args, byteSource& in, byteSink& out,
         const env& e, byteSink* terminal = nullptr, byteSink* ancestor = nullptr);

// One hook run for agent `a`: reads the event on `in`, decides the channel,
// translates, keeps or measures the snapshot and encodes. Appends to `out`
// what to write: the output line, or each sequence wrapped for `m`.
void hookRun(const agent& a, byteSource& in, const env& e, multiplexer m, std::string& out);

// Whether the link is consulted for this TERM_PROGRAM value.
bool terminalAllowed(std::string_view termProgram);

// Whether hook.conf in the state directory `stateDir` is a regular file (not a
// symbolic link) of at most 4096 bytes whose last `always` line has the value 1.
bool serverMode(int stateDir);

// Whether settings text `conf` ends with `always` on.
bool alwaysOn(std::string_view conf);

// The 32 bytes of link.key in the state directory `stateDir` (symbolic links
// followed), or nothing.
std::optional<linkKey> readKey(int stateDir);

}  // namespace quarvo

#endif  // QUARVO_MAIN_H_
