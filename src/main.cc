/*
 * Dispatches the command line to version, doctor, install or an agent's hook run, and carries one
 * hook run from reading its event to the bytes it writes. The run reads the whole event first,
 * then needs the state directory under $HOME. It goes on only when an allowed TERM_PROGRAM meets a
 * listening link socket, or when hook.conf has `always` on. The agent then translates the event,
 * and the run keeps or measures the snapshot. It encodes one payload, or one for each measured
 * file, into a string that run sends to stdout or to the terminal, as the agent's destination
 * says.
 */
#include "main.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "base.h"
#include "doctor.h"
#include "install/install.h"
#include "link_unix.h"
#include "measure.h"
#include "sys.h"
#include "terminal.h"
#include "utf8.h"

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

int run(const std::vector<std::string_view>& args, byteSource& in, byteSink& out, const env& e,
        byteSink* terminal) {
  if (args.empty()) return 0;
  if (args[0] == "version") {
    std::string line(kVersion);
    line += '\n';
    out.write(line);
    return 0;
  }
  if (args[0] == "doctor") return doctor(args, out, e, terminal);
  if (args[0] == "install" || args[0] == "uninstall") return installMain(args, out, e);
  const agent* a = findAgent(args[0]);
  // An unknown command writes nothing and also exits 0.
  if (a == nullptr) return 0;
  multiplexer m = multiplexer::kNone;
  // Only terminal output is wrapped for a multiplexer; stdout output is written as encoded.
  if (a->to == destination::kTerminal) m = multiplexerOf(e.Getenv("TMUX"), e.Getenv("STY"));
  std::string result;
  hookRun(*a, in, e, m, result);
  if (result.empty()) return 0;
  if (a->to == destination::kStdout) {
    out.write(result);
  } else if (terminal != nullptr) {
    terminal->write(result);
  }
  return 0;
}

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
    // An event that ends within the 64 KiB stack buffer is returned in place; the view points into
    // this reader, which must outlive it.
    if (end && !error) return std::string_view(small_, got);
    if (error) {
      drain(in);
      return std::nullopt;
    }
    // One byte past kMaxEvent tells an oversized event from one of exactly kMaxEvent bytes.
    big_.emplace(kMaxEvent + 1);
    if (!big_->ok()) {
      drain(in);
      return std::nullopt;
    }
    // The bytes already read are carried over, and fill resumes at `got`.
    memcpy(big_->data(), small_, got);
    fill(in, big_->data(), kMaxEvent + 1, &got, &error, &end);
    // Input past the limit, or after an error, is still read and discarded.
    if (error || !end) drain(in);
    if (error || got > kMaxEvent) return std::nullopt;
    return std::string_view(big_->data(), got);
  }

 private:
  static void fill(byteSource& in, char* buf, size_t cap, size_t* got, bool* error, bool* end) {
    while (*got < cap) {
      ssize_t n = in.read(buf + *got, cap - *got);
      // A read error also ends the fill; the caller tells it from a true end by `error`.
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

}  // namespace

namespace {

// Encodes `p` for `a` and appends it to `out`: the output line, or the
// sequence wrapped for `m`.
inline void emit(const agent& a, payload& p, const linkKey* key, multiplexer m, std::string& out) {
  // When the payload cannot be shed to fit, nothing is appended.
  if (!shedToFit(p, key)) return;
  std::optional<std::string> encoded = a.encode(p, key);
  if (!encoded) return;
  if (a.to == destination::kTerminal) return appendWrapped(out, m, *encoded);
  // The first encoding is moved in rather than copied.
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

  std::optional<std::string> home = e.HomeDir();
  if (!home || home->empty()) return;
  // Without the state directory there is neither a link nor a settings file.
  const sys::Fd state(sys::openDirPath(sys::joinPath(*home, ".quarvo").c_str()));
  if (!state.ok()) return;

  // The link is checked only for an allowed TERM_PROGRAM; without a link, server mode alone lets
  // the run go on.
  const bool linked = terminalAllowed(e.Getenv("TERM_PROGRAM")) && linkListening(state.get());
  if (!linked && !serverMode(state.get())) return;

  translation t = a.translate(*event);
  if (!t.p) return;
  payload& p = *t.p;

  // Without measuring, the base snapshot is kept now; on a store, the name keepBase returns goes
  // into the payload.
  if (t.measure == measureAction::kNone) {
    const std::string name =
        keepBase(state.get(), t.action, p.S, p.F, t.job, std::chrono::system_clock::now());
    if (t.action == baseAction::kStore) p.N = name;
  }

  std::optional<linkKey> key;
  // The key is read only when linked, so an unlinked run encodes with a null key.
  if (linked) key = readKey(state.get());
  const linkKey* k = key ? &*key : nullptr;
  if (t.measure == measureAction::kNone) return emit(a, p, k, m, out);

  // One payload for each file the edit names.
  for (const measuredFile& f : t.files) {
    // Each file gets its own copy of the payload, so one file's measurement does not carry into
    // the next.
    payload q = p;
    q.F = f.path;
    switch (t.measure) {
      case measureAction::kBefore:
        measureBefore(state.get(), q.S, q.F);
        break;
      case measureAction::kAfter:
        measureAfter(state.get(), q, f);
        break;
      // A dropped edit discards the pending snapshot and emits nothing for that file.
      case measureAction::kDrop:
        takePending(state.get(), q.S, q.F);
        continue;  // nothing shown
      case measureAction::kNone:
        break;
    }
    emit(a, q, k, m, out);
  }
}

bool terminalAllowed(std::string_view termProgram) {
  return termProgram.empty() || termProgram == "tmux" || termProgram == "Quarvo" ||
         termProgram == "screen";
}

bool serverMode(int stateDir) {
  std::string conf;
  return sys::readFileAt(stateDir, "hook.conf", kMaxConf, sys::links::kRefuse, &conf) &&
         alwaysOn(conf);
}

namespace {

// Characters with the Unicode White_Space property.
bool whiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Trims decoded white space at both ends; a byte sequence that does not decode stops the trimming
// on that side.
std::string_view trimSpace(std::string_view s) {
  char32_t cp;
  while (!s.empty()) {
    size_t n = utf8::decode(s, 0, &cp);
    if (n == 0 || !whiteSpace(cp)) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Step back to the start of the last character (at most 3 continuation bytes).
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    size_t n = utf8::decode(s, start, &cp);
    // The decoded character must end exactly at the end of the text; otherwise the tail is a stray
    // fragment and is kept.
    if (n == 0 || start + n != s.size() || !whiteSpace(cp)) break;
    s.remove_suffix(n);
  }
  return s;
}

}  // namespace

bool alwaysOn(std::string_view conf) {
  bool on = false;
  size_t i = 0;
  // The `<=` also reads a last line that has no newline.
  while (i <= conf.size()) {
    size_t j = conf.find('\n', i);
    if (j == std::string_view::npos) j = conf.size();
    std::string_view line = trimSpace(conf.substr(i, j - i));
    i = j + 1;
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // A later `always` line overrides an earlier one, and any value but "1" turns it off:
    // "always=1\nalways = 0" gives false, and " always = 1 " gives true.
    if (trimSpace(line.substr(0, eq)) == "always") on = trimSpace(line.substr(eq + 1)) == "1";
  }
  return on;
}

std::optional<linkKey> readKey(int stateDir) {
  std::string bytes;
  // A file whose bytes are not exactly kKeySize gives no key.
  if (!sys::readFileAt(stateDir, "link.key", kKeySize, sys::links::kFollow, &bytes) ||
      bytes.size() != kKeySize)
    return std::nullopt;
  linkKey key;
  memcpy(key.data(), bytes.data(), key.size());
  return key;
}

}  // namespace quarvo
