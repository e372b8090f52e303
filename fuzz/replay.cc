// A stand-in for libFuzzer's driver where libFuzzer is not available (the
// cross builds, whose tests run under an emulator): runs every input of the
// seed corpus directories through LLVMFuzzerTestOneInput, then a fixed number
// of inputs mutated from them. The mutations are drawn from a seeded
// generator, so the same corpus, count and seed always give the same inputs.
// A violated property aborts the run; the input that caused it is first
// written to `replay-failure-<target>` in the working directory and named on
// standard error.
//   usage: <target> [-runs=N] [-seed=S] [-max_len=N] [-dict=FILE] DIR...
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

using Bytes = std::string;

// splitmix64: small, fast, and the same sequence on every platform.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  size_t below(size_t n) { return n == 0 ? 0 : size_t(next() % n); }

 private:
  uint64_t state_;
};

// What the signal handler reports: the input running now and where it is saved.
struct Current {
  const char* data = nullptr;
  size_t size = 0;
  char origin[512] = "";
  char savePath[512] = "";
};
Current current;

void writeText(int fd, const char* s) {
  size_t n = strlen(s);
  while (n > 0) {
    ssize_t k = write(fd, s, n);
    if (k <= 0) return;
    s += k;
    n -= size_t(k);
  }
}

// Saves and names the failing input, then dies of the same signal.
void onFatalSignal(int sig) {
  writeText(2, "replay: failing input: ");
  writeText(2, current.origin);
  writeText(2, ", saved as ");
  writeText(2, current.savePath);
  writeText(2, "\n");
  int fd = open(current.savePath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    size_t done = 0;
    while (done < current.size) {
      ssize_t k = write(fd, current.data + done, current.size - done);
      if (k <= 0) break;
      done += size_t(k);
    }
    close(fd);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void runOne(const Bytes& input, const std::string& origin) {
  // A buffer of exactly the input's size, as libFuzzer passes it, so that
  // AddressSanitizer sees a read past its end.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[input.size() + (input.empty() ? 1 : 0)]);
  memcpy(copy.get(), input.data(), input.size());
  current.data = input.data();
  current.size = input.size();
  snprintf(current.origin, sizeof current.origin, "%s", origin.c_str());
  LLVMFuzzerTestOneInput(copy.get(), input.size());
}

bool readFile(const std::string& path, Bytes* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  out->clear();
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  const bool ok = !ferror(f);
  fclose(f);
  return ok;
}

// The regular files of `dir`, sorted by name so that the order is fixed.
std::vector<std::string> listFiles(const std::string& dir) {
  std::vector<std::string> paths;
  DIR* d = opendir(dir.c_str());
  if (!d) return paths;
  while (dirent* e = readdir(d)) {
    const std::string path = dir + "/" + e->d_name;
    struct stat st;
    if (e->d_name[0] != '.' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) paths.push_back(path);
  }
  closedir(d);
  std::sort(paths.begin(), paths.end());
  return paths;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The tokens of a libFuzzer dictionary: one quoted token a line, optionally
// after `name=`, with \\, \" and \xNN escapes; '#' starts a comment line.
bool readDictionary(const std::string& path, std::vector<Bytes>* tokens) {
  Bytes text;
  if (!readFile(path, &text)) return false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == Bytes::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    const size_t open = line.find('"');
    if (line.empty() || line[0] == '#' || open == std::string_view::npos) continue;
    Bytes token;
    for (size_t i = open + 1; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] != '\\' || i + 1 >= line.size()) {
        token += line[i];
      } else if (line[i + 1] == 'x' && i + 3 < line.size() && hexDigit(line[i + 2]) >= 0 &&
                 hexDigit(line[i + 3]) >= 0) {
        token += char(hexDigit(line[i + 2]) * 16 + hexDigit(line[i + 3]));
        i += 3;
      } else {
        token += line[++i];
      }
    }
    if (!token.empty()) tokens->push_back(token);
  }
  return true;
}

// Bytes that steer a JSON reader: structure, escapes, number parts, controls,
// and the lead and continuation bytes of valid and invalid UTF-8.
constexpr char kBytes[] = "{}[]:,\"\\ \n\tnutfe+-.0179\x00\x01\x1f\x7f\x80\xbf\xc0\xc3\xe2\xed\xf0\xf4\xff";

// One random edit of `b`, kept within `maxLen` bytes.
void mutate(Bytes& b, Random& rng, const std::vector<Bytes>& dict, const std::vector<Bytes>& seeds,
            size_t maxLen) {
  const size_t pos = rng.below(b.size() + 1);
  switch (rng.below(8)) {
    case 0:  // flip a bit
      if (!b.empty()) b[rng.below(b.size())] ^= char(1u << rng.below(8));
      break;
    case 1:  // replace a byte
      if (!b.empty()) b[rng.below(b.size())] = kBytes[rng.below(sizeof kBytes - 1)];
      break;
    case 2:  // insert a byte
      b.insert(pos, 1, kBytes[rng.below(sizeof kBytes - 1)]);
      break;
    case 3:  // insert a dictionary token
      if (!dict.empty()) b.insert(pos, dict[rng.below(dict.size())]);
      break;
    case 4:  // erase a run
      if (pos < b.size()) b.erase(pos, 1 + rng.below(16));
      break;
    case 5: {  // copy a run to another place
      if (b.empty()) break;
      const size_t from = rng.below(b.size());
      const Bytes run = b.substr(from, 1 + rng.below(64));
      b.insert(rng.below(b.size() + 1), run);
      break;
    }
    case 6: {  // splice: this input's head, another seed's tail
      const Bytes& other = seeds[rng.below(seeds.size())];
      b = b.substr(0, pos) + other.substr(rng.below(other.size() + 1));
      break;
    }
    default:  // cut the end off
      b.resize(pos);
      break;
  }
  if (b.size() > maxLen) b.resize(maxLen);
}

bool flag(const char* arg, const char* name, std::string* value) {
  const size_t n = strlen(name);
  if (strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
  *value = arg + n + 1;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  size_t runs = 1000, maxLen = 4096;
  uint64_t seed = 1;
  std::vector<Bytes> dict;
  std::vector<std::string> dirs;
  for (int i = 1; i < argc; ++i) {
    std::string v;
    if (flag(argv[i], "-runs", &v)) {
      runs = strtoull(v.c_str(), nullptr, 10);
    } else if (flag(argv[i], "-seed", &v)) {
      seed = strtoull(v.c_str(), nullptr, 10);
    } else if (flag(argv[i], "-max_len", &v)) {
      maxLen = strtoull(v.c_str(), nullptr, 10);
    } else if (flag(argv[i], "-dict", &v)) {
      if (!readDictionary(v, &dict)) {
        fprintf(stderr, "replay: cannot read the dictionary %s\n", v.c_str());
        return 2;
      }
    } else if (argv[i][0] == '-') {
      fprintf(stderr, "usage: %s [-runs=N] [-seed=S] [-max_len=N] [-dict=FILE] DIR...\n", argv[0]);
      return 2;
    } else {
      dirs.push_back(argv[i]);
    }
  }

  std::vector<Bytes> seeds;
  std::vector<std::string> names;
  for (const std::string& dir : dirs) {
    for (const std::string& path : listFiles(dir)) {
      Bytes b;
      if (!readFile(path, &b)) {
        fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        return 2;
      }
      seeds.push_back(std::move(b));
      names.push_back(path);
    }
  }
  if (seeds.empty()) {
    fprintf(stderr, "replay: no seed input in the corpus directories\n");
    return 2;
  }

  // The target's temporary files go into a directory of this run, removed at the end.
  const char* tmp = getenv("TMPDIR");
  std::string work = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarvo-replay-XXXXXX";
  if (!mkdtemp(work.data())) {
    fprintf(stderr, "replay: cannot create a temporary directory\n");
    return 2;
  }
  setenv("TMPDIR", work.c_str(), 1);

  const char* slash = strrchr(argv[0], '/');
  snprintf(current.savePath, sizeof current.savePath, "replay-failure-%s", slash ? slash + 1 : argv[0]);
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) signal(sig, onFatalSignal);

  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  for (size_t i = 0; i < seeds.size(); ++i) runOne(seeds[i], names[i]);

  Random rng(seed);
  for (size_t r = 0; r < runs; ++r) {
    const size_t from = rng.below(seeds.size());
    Bytes b = seeds[from];
    const size_t edits = 1 + rng.below(8);
    for (size_t e = 0; e < edits; ++e) mutate(b, rng, dict, seeds, maxLen);
    runOne(b, "mutation " + std::to_string(r) + " of " + names[from] + " (seed " + std::to_string(seed) + ")");
  }

  nftw(
      work.c_str(),
      [](const char* p, const struct stat*, int type, FTW*) { return type == FTW_DP ? rmdir(p) : unlink(p); },
      16, FTW_DEPTH | FTW_PHYS);
  printf("replay: %zu seed inputs and %zu mutated inputs, no violated property\n", seeds.size(), runs);
  return 0;
}
