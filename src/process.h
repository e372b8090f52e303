// What a command sees of its process: the environment, standard input and
// output, and the program's version.
#ifndef QUARVO_PROCESS_H_
#define QUARVO_PROCESS_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarvo {

inline constexpr std::string_view kVersion = QUARVO_VERSION;  // the project version, set by CMake

// The process environment as a command sees it.
class env {
 public:
  virtual ~env() = default;
  // The variable's value; unset and empty both give "".
  virtual std::string Getenv(const char* name) const = 0;
  // The home directory, or nothing when it is unavailable.
  virtual std::optional<std::string> HomeDir() const = 0;
  // The device number of the controlling terminal, or nothing without one
  // (the default: an environment with no terminal).
  virtual std::optional<uint64_t> TerminalDevice() const { return std::nullopt; }
};

// `env` over the real process: HomeDir is $HOME when set and not empty;
// TerminalDevice is the process's own (processTerminal, ancestor.h).
class processEnv final : public env {
 public:
  std::string Getenv(const char* name) const override;
  std::optional<std::string> HomeDir() const override;
  std::optional<uint64_t> TerminalDevice() const override;
};

// Where the hook run reads its event from.
class byteSource {
 public:
  virtual ~byteSource() = default;
  // Reads up to `n` bytes: the count, 0 at the end of input, -1 on an error.
  virtual ssize_t read(char* buf, size_t n) = 0;
};

// Where output goes.
class byteSink {
 public:
  virtual ~byteSink() = default;
  // Writes `bytes` in one write (continuing a partial one); the outcome is not reported.
  virtual void write(std::string_view bytes) = 0;
};

}  // namespace quarvo

#endif  // QUARVO_PROCESS_H_
