// Many hook processes at once over one state directory. Worker processes run
// the built binary side by side, each for a few hundred mixed events of 8
// sessions: edits of a handful of files with different previous contents,
// file creations, pre-edit notices, prompts, session starts (which sweep old
// session directories), session ends and stops. Afterwards every snapshot file
// is complete and holds one of the contents sent for its file in its session,
// no temporary file is left, old directories were swept without following
// their links, and every line printed is framed, verifies and says what the
// event asked for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "util/files.h"
#include "util/programs.h"
#include "util/text.h"
#include "util/wire.h"

using testutil::TempDir;

namespace {

constexpr int kWorkers = 8;
constexpr int kSessions = 8;
// Under the sanitizers, and under the emulator of a cross build, each run of
// the binary costs ten times as much, so the workers send fewer events there to
// keep the test within a minute or two; eight of them still race.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif
const int kEventsPerWorker = kSanitized || testutil::hookEmulated() ? 80 : 250;
constexpr int kFiles = 5;
constexpr int kOldDirs = 4;
const std::string kKey = "stress-test-link-key-32-bytes!!!";

const std::string kHeadContent = "QUARVO-BASE 1 content\n";
const std::string kHeadAbsent = "QUARVO-BASE 1 absent\n";
const std::string kHeadNone = "QUARVO-BASE 1 none\n";

using testutil::jsonQuoted;
using testutil::snapshotName;

std::string sessionId(int s) { return "stress-session_" + std::to_string(s); }
std::string filePath(int f) { return "/w/src/file" + std::to_string(f) + ".txt"; }

// The previous contents that edits report for file `f`; nothing for a file
// that did not exist.
std::vector<std::optional<std::string>> previousContents(int f) {
  std::string medium, large;
  for (int i = 0; i < 40; ++i) medium += "line " + std::to_string(i) + " of file " + std::to_string(f) + "\t\xc3\xa9\n";
  while (large.size() < 256 * 1024) large += "a longer line, number " + std::to_string(large.size()) + "\n";
  return {std::string(), "file " + std::to_string(f) + ", first version\n", medium, large, std::nullopt};
}

struct Event {
  std::string json;
  std::vector<std::string> payloads;  // the payload texts it may give (without "h")
  int session = 0;
  int file = -1;
  std::string snapshot;  // the snapshot file it would store (head line and content)
};

Event lifecycle(int s, const char* name, const char* code, const std::string& extra = "",
                const std::string& payloadExtra = "") {
  Event e;
  e.session = s;
  e.json = "{\"session_id\":\"" + sessionId(s) + "\",\"cwd\":\"/w\",\"hook_event_name\":\"" + name + "\"" + extra + "}";
  e.payloads = {"{\"v\":1,\"e\":\"" + std::string(code) + "\",\"s\":\"" + sessionId(s) + "\",\"c\":\"/w\"" +
                payloadExtra + "}"};
  return e;
}

// An edit of file `f` whose previous content was `before` (absent when none);
// `create` makes it a Write of a new file instead.
Event edit(int s, int f, const std::optional<std::string>& before, bool create) {
  Event e;
  e.session = s;
  e.file = f;
  const std::string path = filePath(f);
  std::string response;
  if (create) {
    e.json = "{\"session_id\":\"" + sessionId(s) + "\",\"cwd\":\"/w\",\"hook_event_name\":\"PostToolUse\"," +
             "\"tool_name\":\"Write\",\"tool_input\":{\"file_path\":" + jsonQuoted(path) +
             ",\"content\":\"new\\n\"},\"tool_response\":{\"type\":\"create\"}}";
    e.snapshot = kHeadAbsent;
  } else {
    e.json = "{\"session_id\":\"" + sessionId(s) + "\",\"cwd\":\"/w\",\"hook_event_name\":\"PostToolUse\"," +
             "\"tool_name\":\"Edit\",\"tool_input\":{\"file_path\":" + jsonQuoted(path) +
             "},\"tool_response\":{\"originalFile\":" + (before ? jsonQuoted(*before) : "null") +
             ",\"structuredPatch\":[{\"newStart\":1,\"lines\":[\"-old\",\"+new\"]}]}}";
    if (!before) {
      e.snapshot = kHeadAbsent;
    } else if (before->size() > 2097152) {
      e.snapshot = kHeadNone;
    } else {
      e.snapshot = kHeadContent + *before;
    }
  }
  const std::string head = "{\"v\":1,\"e\":\"edit\",\"s\":\"" + sessionId(s) + "\",\"c\":\"/w\",\"f\":" +
                           jsonQuoted(path) + (create ? ",\"k\":\"create\"" : "");
  const std::string ranges = ",\"r\":[[1,1]]}";
  // Without a name when a concurrent prompt or session end removed the directory.
  e.payloads = {head + ",\"n\":\"" + snapshotName(path) + "\"" + ranges, head + ranges};
  return e;
}

// The events of one worker: mostly edits, the rest of every other kind, with
// sessions and files drawn at random so that workers race on the same files.
std::vector<Event> workerEvents(int worker, const std::string& oversized) {
  std::mt19937 rng(1234 + worker);
  std::vector<Event> events;
  for (int i = 0; i < kEventsPerWorker; ++i) {
    const int s = int(rng() % kSessions);
    const int f = int(rng() % kFiles);
    const unsigned roll = rng() % 100;
    if (i == kEventsPerWorker / 2) {
      events.push_back(edit(s, f, oversized, false));
    } else if (roll < 55) {
      std::vector<std::optional<std::string>> before = previousContents(f);
      events.push_back(edit(s, f, before[rng() % before.size()], false));
    } else if (roll < 62) {
      events.push_back(edit(s, f, std::nullopt, true));
    } else if (roll < 67) {
      Event e = lifecycle(s, "PreToolUse", "pre", ",\"tool_name\":\"Edit\",\"tool_input\":{\"file_path\":" + jsonQuoted(filePath(f)) + "}");
      e.payloads = {"{\"v\":1,\"e\":\"pre\",\"s\":\"" + sessionId(s) + "\",\"c\":\"/w\",\"f\":" + jsonQuoted(filePath(f)) + "}"};
      events.push_back(e);
    } else if (roll < 77) {
      events.push_back(lifecycle(s, "UserPromptSubmit", "start"));
    } else if (roll < 82 || i == 0) {
      events.push_back(lifecycle(s, "SessionStart", "open"));
    } else if (roll < 87) {
      events.push_back(lifecycle(s, "SessionEnd", "close"));
    } else if (roll < 95) {
      events.push_back(lifecycle(s, "Stop", "stop", ",\"background_tasks\":[{\"status\":\"running\"}]", ",\"b\":1"));
    } else {
      events.push_back(lifecycle(s, "SubagentStop", "substop", ",\"agent_id\":\"ag\"", ""));
      events.back().payloads = {"{\"v\":1,\"e\":\"substop\",\"s\":\"" + sessionId(s) +
                                "\",\"a\":\"ag\",\"c\":\"/w\"}"};
    }
  }
  return events;
}

// One run's outcome, as a worker process records it for the test.
struct Record {
  uint32_t event = 0;
  int32_t status = 0;
  std::string out, err;
};

void putString(std::string& buf, const std::string& s) {
  uint32_t n = uint32_t(s.size());
  buf.append(reinterpret_cast<const char*>(&n), sizeof n);
  buf += s;
}

bool getString(std::string_view& in, std::string* s) {
  uint32_t n;
  if (in.size() < sizeof n) return false;
  memcpy(&n, in.data(), sizeof n);
  in.remove_prefix(sizeof n);
  if (in.size() < n) return false;
  *s = std::string(in.substr(0, n));
  in.remove_prefix(n);
  return true;
}

std::vector<Record> readRecords(const std::string& path) {
  std::string data = testutil::readFile(path);
  std::string_view in = data;
  std::vector<Record> records;
  while (!in.empty()) {
    Record r;
    std::string event, status;
    if (!getString(in, &event) || !getString(in, &status) || !getString(in, &r.out) || !getString(in, &r.err)) {
      ADD_FAILURE() << "truncated records in " << path;
      break;
    }
    r.event = uint32_t(std::stoul(event));
    r.status = std::stoi(status);
    records.push_back(std::move(r));
  }
  return records;
}

using sentContents = std::map<std::pair<int, int>, std::set<std::string>>;  // (session, file) -> bytes

// Checks the snapshot tree below `base` as it stands: only session
// directories, holding no temporary file and only snapshots whose bytes are
// among those sent for that file in that session. Entries that vanish while
// they are read (a prompt or session end removing them) are passed over.
// Returns the number of snapshot files read; describes each fault in `faults`.
size_t checkTree(const std::string& base, const sentContents& sent, std::vector<std::string>* faults) {
  std::map<std::string, int> fileOfName;
  for (int f = 0; f < kFiles; ++f) fileOfName[snapshotName(filePath(f))] = f;
  size_t read = 0;
  for (const std::string& dir : testutil::listDir(base)) {
    int s = -1;
    for (int k = 0; k < kSessions; ++k) {
      if (dir == sessionId(k)) s = k;
    }
    if (s < 0) {
      if (dir.rfind("old-session-", 0) != 0) faults->push_back("unexpected entry in the base directory: " + dir);
      continue;
    }
    for (const std::string& name : testutil::listDir(base + "/" + dir)) {
      if (name[0] == '.') continue;  // a temporary file: only wrong once every run is over
      auto file = fileOfName.find(name);
      if (file == fileOfName.end()) {
        faults->push_back(dir + "/" + name + ": not a snapshot name");
        continue;
      }
      std::string bytes;
      try {
        bytes = testutil::readFile(base + "/" + dir + "/" + name);
      } catch (const std::exception&) {
        continue;  // removed meanwhile
      }
      ++read;
      auto contents = sent.find(std::make_pair(s, file->second));
      if (contents == sent.end() || contents->second.count(bytes) == 0)
        faults->push_back(dir + "/" + name + ": not one of the contents sent (" + std::to_string(bytes.size()) +
                          " bytes, head " + bytes.substr(0, bytes.find('\n')) + ")");
    }
  }
  return read;
}

TEST(Stress, ParallelSessions) {
  ASSERT_GE(sodium_init(), 0);
  TempDir home;
  const std::string state = home / ".quarvo";
  const std::string base = state + "/base";
  ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
  testutil::makeSocketFile(state + "/link.sock");
  testutil::writeFile(state + "/link.key", kKey);

  // Old directories of finished sessions, with a link to a file outside.
  const std::string canary = home / "canary";
  testutil::writeFile(canary, "keep me");
  ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
  for (int i = 0; i < kOldDirs; ++i) {
    const std::string old = base + "/old-session-" + std::to_string(i);
    ASSERT_EQ(mkdir(old.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((old + "/sub").c_str(), 0700), 0);
    testutil::writeFile(old + "/0123", "x");
    testutil::writeFile(old + "/sub/file", "y");
    ASSERT_EQ(symlink(canary.c_str(), (old + "/link").c_str()), 0);
    timespec times[2] = {{time(nullptr) - 3 * 86400, 0}, {time(nullptr) - 3 * 86400, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, old.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }

  std::string oversized(2097153, 'o');
  std::vector<std::vector<Event>> events;
  for (int w = 0; w < kWorkers; ++w) events.push_back(workerEvents(w, oversized));

  sentContents sent;
  for (int w = 0; w < kWorkers; ++w) {
    for (const Event& e : events[w]) {
      if (e.file >= 0) sent[std::make_pair(e.session, e.file)].insert(e.snapshot);
    }
  }

  TempDir results;
  // A reader that keeps checking the snapshot files while they are written:
  // a snapshot must be complete from the moment it has its name.
  const std::string done = results / "done";
  pid_t reader = fork();
  ASSERT_GE(pid_t(reader), 0);
  if (reader == 0) {
    try {
      size_t read = 0, scans = 0;
      std::vector<std::string> faults;
      while (!testutil::exists(done) && faults.empty()) {
        read += checkTree(base, sent, &faults);
        ++scans;
        usleep(2000);
      }
      std::string report = std::to_string(scans) + " " + std::to_string(read) + "\n";
      for (const std::string& f : faults) report += f + "\n";
      testutil::writeFile(results / "reader", report);
      _exit(0);
    } catch (...) {
      _exit(3);
    }
  }

  std::vector<pid_t> workers;
  for (int w = 0; w < kWorkers; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A worker: runs its events one after another and records the outcomes.
      // It never returns into the test, so no destructor runs twice.
      try {
        std::string buf;
        for (size_t i = 0; i < events[w].size(); ++i) {
          testutil::Result r = testutil::runProgram(testutil::hookCommand({"claude"}),
                                                    {{"HOME", home.path()}, {"TERM_PROGRAM", "Quarvo"}},
                                                    events[w][i].json, 60);
          putString(buf, std::to_string(i));
          putString(buf, std::to_string(r.status));
          putString(buf, r.out);
          putString(buf, r.err);
        }
        testutil::writeFile(results / std::to_string(w), buf);
        _exit(0);
      } catch (...) {
        _exit(3);
      }
    }
    workers.push_back(pid);
  }
  for (pid_t pid : workers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker " << pid << " status " << status;
  }

  testutil::writeFile(done, "");
  int readerStatus = 0;
  ASSERT_EQ(waitpid(reader, &readerStatus, 0), reader);
  EXPECT_TRUE(WIFEXITED(readerStatus) && WEXITSTATUS(readerStatus) == 0);
  const std::string readerReport = testutil::readFile(results / "reader");
  EXPECT_EQ(std::count(readerReport.begin(), readerReport.end(), '\n'), 1)
      << "faults seen while the snapshots were written:\n" << readerReport;

  // Every run: status 0, nothing on stderr, one signed line saying what it should.
  size_t runs = 0, lines = 0, named = 0;
  for (int w = 0; w < kWorkers; ++w) {
    std::vector<Record> records = readRecords(results / std::to_string(w));
    EXPECT_EQ(records.size(), events[w].size()) << "worker " << w;
    for (const Record& r : records) {
      ++runs;
      ASSERT_LT(r.event, events[w].size());
      const Event& e = events[w][r.event];
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      if (r.out.empty()) {
        ADD_FAILURE() << "no line for " << e.json.substr(0, 200);
        continue;
      }
      ++lines;
      const std::string payload = testutil::verifiedPayload(r.out, kKey);
      EXPECT_TRUE(payload == e.payloads[0] || (e.payloads.size() > 1 && payload == e.payloads[1]))
          << payload << "\nfor " << e.json.substr(0, 300);
      named += e.payloads.size() > 1 && payload == e.payloads[0];
    }
  }
  EXPECT_EQ(runs, size_t(kWorkers * kEventsPerWorker));
  EXPECT_GT(named, runs / 4) << "most edits store or find their snapshot";

  // The snapshot tree at the end: old directories swept, the rest as the
  // reader checked it, and no temporary file left anywhere.
  std::vector<std::string> faults;
  const size_t snapshots = checkTree(base, sent, &faults);
  for (const std::string& dir : testutil::listDir(base)) {
    EXPECT_NE(dir.rfind("old-session-", 0), 0u) << dir << " was not swept";
    for (const std::string& name : testutil::listDir(base + "/" + dir))
      EXPECT_NE(name[0], '.') << "temporary file left: " << dir << "/" << name;
  }
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_EQ(testutil::readFile(canary), "keep me");
  std::printf("stress: %zu runs, %zu lines, %zu with a snapshot name, %zu snapshot files left; reader: %s",
              runs, lines, named, snapshots, readerReport.c_str());
}

}  // namespace
