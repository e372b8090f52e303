/*
 * Answers the environment queries from the real process: variables through getenv, and the
 * terminal from this process's ID and real user ID.
 */
#include "process.h"

#include <stdlib.h>
#include <unistd.h>

#include "ancestor.h"

namespace quarvo {

std::string processEnv::Getenv(const char* name) const {
  const char* v = ::getenv(name);
  return v ? std::string(v) : std::string();
}

std::optional<std::string> processEnv::HomeDir() const {
  const char* v = ::getenv("HOME");
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

std::optional<uint64_t> processEnv::TerminalDevice() const { return processTerminal(::getpid(), ::getuid()); }

}  // namespace quarvo
