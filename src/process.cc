#include "process.h"

#include <stdlib.h>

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

}  // namespace quarvo
