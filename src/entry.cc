// quarvo-hook: reports a coding agent's hook events to the terminal.
#include <unistd.h>

#include <string_view>
#include <vector>

#include "ancestor.h"
#include "dispatch.h"
#include "sys.h"
#include "terminal.h"

namespace {

class fdSource final : public quarvo::byteSource {
 public:
  explicit fdSource(int fd) : fd_(fd) {}
  ssize_t read(char* buf, size_t n) override {
    return sys::retry([&] { return ::read(fd_, buf, n); });
  }

 private:
  int fd_;
};

class fdSink final : public quarvo::byteSink {
 public:
  explicit fdSink(int fd) : fd_(fd) {}
  void write(std::string_view bytes) override { sys::writeAll(fd_, bytes); }

 private:
  int fd_;
};

// The controlling terminal, opened afresh for each write.
class terminalSink final : public quarvo::byteSink {
 public:
  void write(std::string_view bytes) override { quarvo::writeTerminal(bytes); }
};

// The terminal of the nearest process above that has one, found afresh for each write.
class ancestorSink final : public quarvo::byteSink {
 public:
  void write(std::string_view bytes) override { quarvo::writeAncestorTerminal(bytes); }
};

}  // namespace

int main(int argc, char** argv) {
  // Nothing escapes: any failure ends the run silently with status 0.
  try {
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    fdSource in(STDIN_FILENO);
    fdSink out(STDOUT_FILENO);
    terminalSink terminal;
    ancestorSink ancestor;
    quarvo::processEnv e;
    return quarvo::run(args, in, out, e, &terminal, &ancestor);
  } catch (...) {
  }
  return 0;
}
