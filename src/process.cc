#include "process.h"

#include <stdlib.h>

namespace quarvo {

std::string environ::Getenv(const char* name) const {
  const char* v = ::getenv(name);
  return v ? std::string(v) : std::string();
}

std::optional<std::string> environ::HomeDir() const {
  const char* v = ::getenv("HOME");
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

}  // namespace quarvo
