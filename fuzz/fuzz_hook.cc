// Fuzzes one whole hook run in process, quarvo::run({command}, ...), for the
// row whose command the input's first line names, with the rest as the event,
// over a state directory made once with a link socket, a link key and
// hook.conf (always = 1). Inputs of even length run linked
// (TERM_PROGRAM=Quarvo: signed payloads), odd ones unlinked (another terminal,
// kept going by hook.conf: unsigned payloads). The event is handed over in
// small reads whose size depends on the input; the terminal and the ancestor's
// terminal are byte buffers.
//
// Every run writes nothing or one write: output lines for an agent whose
// output goes to standard output, bare sequences for the others. Each holds
// the exact frame, a sequence within 4096 bytes, a base64url body holding a
// compact payload with its members in order and of their kinds, and "h"
// verifying under the key. A snapshot name in a payload names a complete
// snapshot file in the session's directory. The snapshot tree is checked for
// leftover temporary files (pending copies aside) and removed every so many
// runs, so that it stays small.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/rows.h"
#include "channel.h"
#include "check.h"
#include "dispatch.h"
#include "hook.h"
#include "json.h"
#include "reference.h"
#include "snapshots.h"
#include "util/fakes.h"
#include "util/text.h"

namespace {

constexpr int kRunsPerTree = 512;  // runs between removals of the snapshot tree

struct StateDir {
  std::string home, state, base;
  unsigned char key[32];
};

void removeTree(const std::string& path) {
  nftw(
      path.c_str(),
      [](const char* p, const struct stat*, int type, FTW*) {
        return type == FTW_DP ? rmdir(p) : unlink(p);
      },
      16, FTW_DEPTH | FTW_PHYS);
}

const StateDir& stateDir() {
  static StateDir* s = [] {
    auto* d = new StateDir;
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarvo-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) abort();
    d->home = tmpl;
    d->state = d->home + "/.quarvo";
    d->base = d->state + "/base";
    if (mkdir(d->state.c_str(), 0700) != 0) abort();
    for (size_t i = 0; i < sizeof d->key; ++i) d->key[i] = static_cast<unsigned char>(i * 37 + 11);
    int fd = open((d->state + "/link.key").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || write(fd, d->key, sizeof d->key) != ssize_t(sizeof d->key)) abort();
    close(fd);
    fd = open((d->state + "/hook.conf").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || write(fd, "always = 1\n", 11) != 11) abort();
    close(fd);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock = d->state + "/link.sock";
    if (sock.size() >= sizeof addr.sun_path) abort();
    memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
    fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) abort();
    close(fd);
    atexit([] { removeTree(stateDir().home); });
    return d;
  }();
  return *s;
}

using testutil::hex;

bool lowerHex(std::string_view s, size_t digits) {
  return s.size() == digits &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The frame of an output line, and of a bare sequence.
struct frame {
  std::string_view head, tail;
};
constexpr frame kLine = {"{\"terminalSequence\":\"\\u001b]777;quarvo-link;", "\\u0007\"}\n"};
constexpr frame kSequence = {"\x1b]777;quarvo-link;", "\a"};

// The frames that `out` holds one after another, each checked to be whole.
std::vector<std::string_view> framesOf(std::string_view out, const frame& f) {
  std::vector<std::string_view> frames;
  while (!out.empty()) {
    FUZZ_CHECK(out.substr(0, f.head.size()) == f.head);
    const size_t end = out.find(f.tail, f.head.size());
    FUZZ_CHECK(end != std::string_view::npos);
    frames.push_back(out.substr(0, end + f.tail.size()));
    out.remove_prefix(end + f.tail.size());
  }
  return frames;
}

// The payload text carried by `framed`, after checking the frame and the body.
std::string payloadOf(std::string_view framed, const frame& f) {
  const std::string_view head = f.head, tail = f.tail;
  FUZZ_CHECK(framed.size() > head.size() + tail.size());
  FUZZ_CHECK(framed.substr(0, head.size()) == head);
  FUZZ_CHECK(framed.substr(framed.size() - tail.size()) == tail);
  const std::string_view body = framed.substr(head.size(), framed.size() - head.size() - tail.size());
  FUZZ_CHECK(body.size() + 19 <= quarvo::kSequenceBudget);
  FUZZ_CHECK(std::all_of(body.begin(), body.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  }));
  std::string text(body.size(), '\0');
  size_t len = 0;
  FUZZ_CHECK(sodium_base642bin(reinterpret_cast<unsigned char*>(text.data()), text.size(), body.data(),
                               body.size(), nullptr, &len, nullptr,
                               sodium_base64_VARIANT_URLSAFE_NO_PADDING) == 0);
  text.resize(len);
  std::string again(sodium_base64_ENCODED_LEN(len, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(again.data(), again.size(), reinterpret_cast<const unsigned char*>(text.data()), len,
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  FUZZ_CHECK(again.c_str() == body);  // the one canonical encoding
  return text;
}

// Checks "h" of a signed payload text and returns the text without it.
std::string verified(const std::string& text, const unsigned char* key) {
  FUZZ_CHECK(text.size() > 40);
  const std::string_view tail = std::string_view(text).substr(text.size() - 40);
  FUZZ_CHECK(tail.substr(0, 6) == ",\"h\":\"" && tail.substr(38) == "\"}");
  const std::string message = text.substr(0, text.size() - 40) + "}";
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(message.data()), message.size(), key);
  FUZZ_CHECK(tail.substr(6, 32) == hex(std::string_view(reinterpret_cast<const char*>(mac), 16)));
  return message;
}

const ref::Node* member(const ref::Node& obj, std::string_view name) {
  for (size_t i = 0; i < obj.names.size(); ++i) {
    if (obj.names[i] == name) return &obj.elements[i];
  }
  return nullptr;
}

std::string textOf(const ref::Node* n) {
  FUZZ_CHECK(n->type == ref::Node::kString);
  return ref::decodeString(n->body);
}

bool isInteger(const ref::Node* n) {
  return n->type == ref::Node::kNumber && n->text.find_first_of(".eE") == std::string_view::npos;
}

// The snapshot file `name` of `session` exists and is well formed.
void checkSnapshot(const std::string& session, const std::string& name) {
  const std::string path = stateDir().base + "/" + session + "/" + name;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  std::string bytes;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) bytes.append(buf, size_t(n));
  close(fd);
  FUZZ_CHECK(n == 0);
  const size_t eol = bytes.find('\n');
  FUZZ_CHECK(eol != std::string::npos);
  const std::string_view head = std::string_view(bytes).substr(0, eol + 1);
  if (head == quarvo::kHeadContent) {
    FUZZ_CHECK(ref::utf8Valid(std::string_view(bytes).substr(eol + 1)));
  } else {
    FUZZ_CHECK(head == quarvo::kHeadAbsent || head == quarvo::kHeadNone);
    FUZZ_CHECK(bytes.size() == head.size());
  }
}

// Whether `name` is a pending copy's: "." + a snapshot name + ".pending",
// kept between a measured edit's "pre" and its "edit".
bool pendingCopy(std::string_view name) {
  constexpr std::string_view suffix = ".pending";
  return name.size() == 1 + 32 + suffix.size() && name[0] == '.' && lowerHex(name.substr(1, 32), 32) &&
         name.substr(33) == suffix;
}

// No temporary file (a name beginning with "." that is no pending copy's, nor
// the mark of a session whose turn has ended) anywhere below `dir`.
void checkNoTemporary(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    FUZZ_CHECK(name[0] != '.' || pendingCopy(name) || (name == ".ended" && e->d_type == DT_DIR));
    if (e->d_type == DT_DIR) checkNoTemporary(dir + "/" + name);
  }
  closedir(d);
}

void checkPayload(const std::string& text, bool linked) {
  FUZZ_CHECK(json::valid(text));
  // Signed: "h" verifies and goes; unsigned: an "h" fails the member order below.
  const std::string plain = linked ? verified(text, stateDir().key) : text;
  bool deep = false;
  const std::optional<ref::Node> top = ref::parse(plain, &deep);
  FUZZ_CHECK(top && top->type == ref::Node::kObject);

  // Members: known, in the declared order, each at most once.
  static const std::string_view kOrder[] = {"v", "e", "s", "a", "c", "f", "k", "n", "r", "b", "x"};
  size_t next = 0;
  for (const std::string& name : top->names) {
    const auto* at = std::find(std::begin(kOrder) + next, std::end(kOrder), name);
    FUZZ_CHECK(at != std::end(kOrder));
    next = size_t(at - std::begin(kOrder)) + 1;
  }
  // Compact: the text is exactly its members written without white space.
  std::string compact = "{";
  for (size_t i = 0; i < top->names.size(); ++i) {
    if (compact.size() > 1) compact += ',';
    compact += "\"" + top->names[i] + "\":";
    compact.append(top->elements[i].text);
  }
  FUZZ_CHECK(compact + "}" == plain);

  const ref::Node* v = member(*top, "v");
  FUZZ_CHECK(v && v->text == "1");
  const std::string e = textOf(member(*top, "e"));
  static const std::string_view kCodes[] = {"start", "open", "close", "stop", "substop", "pre", "edit"};
  FUZZ_CHECK(std::find(std::begin(kCodes), std::end(kCodes), e) != std::end(kCodes));
  const std::string s = textOf(member(*top, "s"));
  FUZZ_CHECK(!s.empty());
  FUZZ_CHECK(member(*top, "c") != nullptr);
  for (const char* name : {"a", "f", "k", "n"}) {
    if (const ref::Node* m = member(*top, name)) FUZZ_CHECK(!textOf(m).empty());
  }

  const bool edit = e == "edit", pre = e == "pre";
  const ref::Node* f = member(*top, "f");
  FUZZ_CHECK((f != nullptr) == (edit || pre));
  if (f) FUZZ_CHECK(textOf(f)[0] == '/');
  if (const ref::Node* k = member(*top, "k")) {
    FUZZ_CHECK(edit);
    FUZZ_CHECK(textOf(k) == "create" || textOf(k) == "update");
  }
  const ref::Node* b = member(*top, "b");
  FUZZ_CHECK((b != nullptr) == (e == "stop"));
  if (b) FUZZ_CHECK(isInteger(b) && b->text[0] != '-');
  if (const ref::Node* x = member(*top, "x")) FUZZ_CHECK(x->text == "1");
  if (const ref::Node* r = member(*top, "r")) {
    FUZZ_CHECK(edit);
    FUZZ_CHECK(r->type == ref::Node::kArray && !r->elements.empty());
    FUZZ_CHECK(r->elements.size() <= quarvo::kMaxRanges);
    std::string compact = "[";
    for (const ref::Node& pair : r->elements) {
      FUZZ_CHECK(pair.type == ref::Node::kArray && pair.elements.size() == 2);
      if (compact.size() > 1) compact += ',';
      compact += "[" + std::string(pair.elements[0].text) + "," + std::string(pair.elements[1].text) + "]";
      FUZZ_CHECK(isInteger(&pair.elements[0]) && isInteger(&pair.elements[1]));
      FUZZ_CHECK(pair.elements[0].text[0] != '-' && pair.elements[0].text != "0");
      FUZZ_CHECK(pair.elements[1].text[0] != '-');
    }
    FUZZ_CHECK(compact + "]" == r->text);
  }
  if (const ref::Node* n = member(*top, "n")) {
    FUZZ_CHECK(edit);
    const std::string name = textOf(n);
    FUZZ_CHECK(lowerHex(name, 32));
    FUZZ_CHECK(name == quarvo::baseName(textOf(f)));
    FUZZ_CHECK(quarvo::sessionDirOK(s));
    checkSnapshot(s, name);
  }
  if (edit && quarvo::sessionDirOK(s)) checkNoTemporary(stateDir().base + "/" + s);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (sodium_init() < 0) abort();
  stateDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int runs = 0;
  const StateDir& dir = stateDir();
  if (++runs % kRunsPerTree == 0) {
    checkNoTemporary(dir.base);
    removeTree(dir.base);
  }

  // The first line names the row; the rest is its event.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t eol = input.find('\n');
  if (eol == std::string_view::npos) return 0;
  const quarvo::agent* a = quarvo::findAgent(input.substr(0, eol));
  if (a == nullptr) return 0;
  const std::string_view event = input.substr(eol + 1);

  const bool linked = size % 2 == 0;
  testutil::fakeEnv env;
  env.vars = {{"HOME", dir.home}, {"TERM_PROGRAM", linked ? "Quarvo" : "xterm-256color"}};
  testutil::memSource in(std::string(event), 1 + size % 61);
  testutil::memSink out, terminal, ancestor;
  quarvo::run({a->command}, in, out, env, &terminal, &ancestor);

  // Only the destination on the row is written, in at most one write.
  const testutil::memSink& to = a->to == quarvo::destination::kStdout     ? out
                                : a->to == quarvo::destination::kTerminal ? terminal
                                                                          : ancestor;
  FUZZ_CHECK(out.writes + terminal.writes + ancestor.writes == to.writes);
  FUZZ_CHECK(to.writes <= 1);
  if (to.writes == 0) return 0;
  const frame& f = a->to == quarvo::destination::kStdout ? kLine : kSequence;
  for (std::string_view framed : framesOf(to.out, f)) checkPayload(payloadOf(framed, f), linked);
  return 0;
}
