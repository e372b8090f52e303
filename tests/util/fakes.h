// Stand-ins for what a hook run reads and writes, for the tests that run it in
// process and the fuzz targets alike: an environment, an input that serves its
// bytes in small reads, an output that keeps what it is given.
#ifndef QUARVO_TESTS_UTIL_FAKES_H_
#define QUARVO_TESTS_UTIL_FAKES_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "process.h"  // the program's: env, byteSource, byteSink

namespace testutil {

// Variables from `vars`; HOME also as the home directory, when set and not empty.
class fakeEnv final : public quarvo::env {
 public:
  std::map<std::string, std::string> vars;
  std::string Getenv(const char* name) const override {
    auto it = vars.find(name);
    return it == vars.end() ? "" : it->second;
  }
  std::optional<std::string> HomeDir() const override {
    auto it = vars.find("HOME");
    if (it == vars.end() || it->second.empty()) return std::nullopt;
    return it->second;
  }
};

// Serves `data` in reads of at most `chunk` bytes; can fail once at `failAt`.
class memSource final : public quarvo::byteSource {
 public:
  explicit memSource(std::string data, size_t chunk = 1 << 20) : data_(std::move(data)), chunk_(chunk) {}
  size_t failAt = SIZE_MAX;
  int reads = 0;
  bool readAfterError = false;
  size_t consumed() const { return pos_; }
  ssize_t read(char* buf, size_t n) override {
    ++reads;
    if (failed_) readAfterError = true;
    if (pos_ >= failAt && !failed_) {
      failed_ = true;
      return -1;
    }
    size_t k = std::min({n, chunk_, data_.size() - pos_});
    memcpy(buf, data_.data() + pos_, k);
    pos_ += k;
    return ssize_t(k);
  }

 private:
  std::string data_;
  size_t chunk_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// Keeps every byte written, and counts the writes.
class memSink final : public quarvo::byteSink {
 public:
  std::string out;
  int writes = 0;
  void write(std::string_view bytes) override {
    ++writes;
    out.append(bytes);
  }
};

}  // namespace testutil

#endif  // QUARVO_TESTS_UTIL_FAKES_H_
