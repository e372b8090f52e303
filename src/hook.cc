#include "hook.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <string_view>

#include "channel.h"
#include "store.h"
#include "terminal_session.h"
#include "sys.h"

namespace quarvo {

namespace {

// Reads the whole of `in` (draining past the limit) and returns the event
// bytes, or nothing after a read error or when more than kMaxEvent bytes came.
// Small events stay in a buffer on the stack; larger ones move to one mapping
// of the largest size, so a 32 MiB event is read without reallocation.
class eventReader {
 public:
  std::optional<std::string_view> read(byteSource& in) {
    size_t got = 0;
    bool error = false, end = false;
    fill(in, small_, sizeof small_, &got, &error, &end);
    if (end && !error) return std::string_view(small_, got);
    if (error) {
      drain(in);
      return std::nullopt;
    }
    big_.emplace(kMaxEvent + 1);
    if (!big_->ok()) {
      drain(in);
      return std::nullopt;
    }
    memcpy(big_->data(), small_, got);
    fill(in, big_->data(), kMaxEvent + 1, &got, &error, &end);
    if (error || !end) drain(in);
    if (error || got > kMaxEvent) return std::nullopt;
    return std::string_view(big_->data(), got);
  }

 private:
  static void fill(byteSource& in, char* buf, size_t cap, size_t* got, bool* error, bool* end) {
    while (*got < cap) {
      ssize_t n = in.read(buf + *got, cap - *got);
      if (n < 0) *error = true;
      if (n <= 0) {
        *end = true;
        return;
      }
      *got += size_t(n);
    }
  }

  static void drain(byteSource& in) {
    char scratch[65536];
    while (in.read(scratch, sizeof scratch) > 0) {
    }
  }

  char small_[65536];
  std::optional<sys::Buffer> big_;
};

// Encodes `p` for `a` and appends it to `out`: the output line, or the
// sequence wrapped for `m`.
void emit(const agent& a, payload& p, const linkKey* key, multiplexer m, std::string& out) {
  if (!shedToFit(p, key)) return;
  std::optional<std::string> encoded = a.to == destination::kStdout ? encodeLine(p, key) : encodeSequence(p, key);
  if (!encoded) return;
  if (a.to != destination::kStdout) return appendWrapped(out, m, *encoded);
  if (out.empty()) {
    out = std::move(*encoded);
  } else {
    out += *encoded;
  }
}

}  // namespace

void hookRun(const agent& a, byteSource& in, const env& e, multiplexer m, std::string& out) {
  eventReader reader;
  std::optional<std::string_view> event = reader.read(in);
  if (!event) return;
  std::optional<channel> ch = openChannel(e);
  if (!ch) return;
  notices ns = a.translate(*event);
  const wallTime now = std::chrono::system_clock::now();
  std::optional<std::optional<uint64_t>> device;  // looked up once, when a notice needs it
  for (notice& n : ns) {
    if (n.onTerminal != terminalSession::kNone) {
      if (!device) device = e.TerminalDevice();
      if (!tieToTerminal(ch->state(), a.command, *device, n)) continue;
    }
    if (applyStore(ch->state(), n, now)) emit(a, n.p, ch->key(), m, out);
  }
}

}  // namespace quarvo
