// Snapshot records (baseOf) and the snapshot store: publication, the per-event
// actions of keepBase, the sweep, and the refusal to follow symbolic links.
#include "snapshots.h"
#include "store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "agents/claude.h"
#include "snapshots_internal.h"
#include "sys.h"
#include "util/files.h"

namespace quarvo {
namespace {

using testutil::exists;
using testutil::listDir;
using testutil::readFile;
using testutil::removeTree;
using testutil::TempDir;
using testutil::writeFile;

// ---------------------------------------------------------------- baseOf

// baseOf for a response of `type` whose originalFile member has the JSON text
// `raw` (absent when "").
std::optional<baseJob> baseOfRaw(std::string_view tool, std::string_view type,
                                 const std::string& raw) {
  // Builds the smallest response object by concatenation. `type` goes in unescaped, so callers
  // pass plain words, while `raw` is spliced in as ready-made JSON text. That is how the table
  // feeds numbers, null, arrays, escapes and malformed strings into the decoder.
  std::string doc = "{\"type\":\"" + std::string(type) + "\"";
  if (!raw.empty()) doc += ",\"originalFile\":" + raw;
  doc += "}";
  toolResponse resp;
  // A decode failure is recorded as a test failure, but baseOf still runs on whatever resp holds.
  // The message keeps only the first 80 bytes because some documents exceed the content size
  // limit.
  EXPECT_TRUE(decodeToolResponse(doc, resp)) << doc.substr(0, 80);
  return baseOf(tool, resp);
}

// The store step that event translation gives the event code `code`.
storeStep stepOf(std::string_view code) {
  // The named eventCodes table is searched first; kPreEdit and kEdit are consulted only when no
  // table entry carries the code.
  for (const auto& [name, kind] : eventCodes) {
    if (kind.code == code) return kind.step;
  }
  for (const eventKind& kind : {kPreEdit, kEdit}) {
    if (kind.code == code) return kind.step;
  }
  // An unknown code fails the test but still returns storeStep::kNone, so the caller always gets a
  // step.
  ADD_FAILURE() << "no event code " << code;
  return storeStep::kNone;
}

// ensureDir for the last element of `path`, in the directory before it.
bool ensureDirPath(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Trailing slashes are stripped first so "dir/" names "dir" inside its parent. For example,
  // "/tmp/x/" becomes parent "/tmp" and name "x". A path left empty, or one with no slash at all,
  // is rejected.
  const size_t slash = path.rfind('/');
  if (path.empty() || slash == std::string::npos) return false;
  // A slash at index 0 means the element sits directly under the root, so the parent is "/" rather
  // than an empty string.
  sys::Fd parent(sys::openDirPath(slash == 0 ? "/" : path.substr(0, slash).c_str()));
  // True only when ensureDir hands back a usable descriptor. When the parent path does not open,
  // nothing is made, which the "missing/child" case relies on.
  sys::Fd made(ensureDir(parent.get(), path.substr(slash + 1).c_str()));
  return made.ok();
}

// One row of the baseOf table. `head` is the expected head line, or nullopt when baseOf must
// return no job at all. `content` is checked only when a job is expected.
struct BaseOfCase {
  const char* label;
  const char* tool;
  const char* type;
  std::string originalFile;  // raw JSON text, "" when missing
  std::optional<std::string> head;
  std::string content;
};

// `c` and `a` abbreviate the content and absent head lines for the rows below.
TEST(BaseOfTest, Table) {
  const std::string c(kHeadContent), a(kHeadAbsent);
  // From the rows: NotebookEdit never yields a job. A missing originalFile yields an absent-head
  // job only for Write with the exact type "create". JSON null yields the absent head. Any string,
  // even "" or "null", yields the content head with decoded bytes. Non-string values yield
  // nothing. Invalid bytes and lone surrogates decode to EF BF BD.
  const std::vector<BaseOfCase> cases = {
      {"notebook edit ignores its original", "NotebookEdit", "update", "\"abc\"", std::nullopt, ""},
      {"notebook edit with null", "NotebookEdit", "update", "null", std::nullopt, ""},
      {"write create without original", "Write", "create", "", a, ""},
      {"write update without original", "Write", "update", "", std::nullopt, ""},
      {"write with miscased type", "Write", "Create", "", std::nullopt, ""},
      {"write without type", "Write", "", "", std::nullopt, ""},
      {"edit create without original", "Edit", "create", "", std::nullopt, ""},
      {"edit without original", "Edit", "update", "", std::nullopt, ""},
      {"multiedit without original", "MultiEdit", "update", "", std::nullopt, ""},
      {"edit null", "Edit", "update", "null", a, ""},
      {"write create null", "Write", "create", "null", a, ""},
      {"empty string", "Edit", "update", "\"\"", c, ""},
      {"quoted null is content", "Edit", "update", "\"null\"", c, "null"},
      {"write create with original", "Write", "create", "\"abc\"", c, "abc"},
      {"escapes decoded", "Edit", "update", "\"a\\nb\\t\\u00e9\\\"\\\\\\/\"", c,
       "a\nb\t\xc3\xa9\"\\/"},
      {"surrogate pair", "Edit", "update", "\"\\ud83d\\ude00\"", c, "\xf0\x9f\x98\x80"},
      {"raw bytes kept", "Edit", "update", "\"x\xc3\xa9y\"", c, "x\xc3\xa9y"},
      {"number", "Edit", "update", "42", std::nullopt, ""},
      {"true", "Edit", "update", "true", std::nullopt, ""},
      {"false", "Edit", "update", "false", std::nullopt, ""},
      {"object", "Edit", "update", "{}", std::nullopt, ""},
      {"array", "Edit", "update", "[]", std::nullopt, ""},
      {"array of string", "Edit", "update", "[\"abc\"]", std::nullopt, ""},
      {"invalid byte replaced", "Edit", "update", "\"x\xffy\"", c, "x\xef\xbf\xbdy"},
      {"lone surrogate replaced", "Edit", "update", "\"\\ud800x\"", c, "\xef\xbf\xbdx"},
  };
  for (const BaseOfCase& t : cases) {
    SCOPED_TRACE(t.label);
    std::optional<baseJob> job = baseOfRaw(t.tool, t.type, t.originalFile);
    // ASSERT_EQ returns from the whole test, so the first row whose presence differs hides every
    // row after it.
    ASSERT_EQ(job.has_value(), t.head.has_value());
    if (!job) continue;
    EXPECT_EQ(job->head, *t.head);
    EXPECT_EQ(job->content, t.content);
  }
}

// The head lines have fixed byte lengths. EachKindIsStoredByteForByte relies on the 22 when it
// checks the size of an empty-content snapshot.
TEST(BaseOfTest, HeadLineLengths) {
  EXPECT_EQ(kHeadContent.size(), 22u);
  EXPECT_EQ(kHeadAbsent.size(), 21u);
  EXPECT_EQ(kHeadNone.size(), 19u);
}

// The limit counts decoded UTF-8 bytes: "\n" is one byte, "\u00e9" two.
TEST(BaseOfTest, SizeLimitCountsDecodedBytes) {
  auto quoted = [](size_t plain, bool escapes) {
    std::string s = "\"" + std::string(plain, 'x');
    if (escapes) s += "\\n\\u00e9";
    return s + "\"";
  };
  // `sixes(count)` writes `count` six-character escapes, each decoding to one 'x'. The JSON text
  // is therefore six times the decoded length, yet only the decoded length is measured against the
  // limit.
  auto sixes = [](size_t count) {
    std::string s = "\"";
    for (size_t i = 0; i < count; ++i) s += "\\u0078";
    return s + "\"";
  };
  struct Case {
    const char* label;
    std::string raw;
    size_t decoded;
    std::string tail;  // the last three bytes of the stored content
  };
  // Past the limit baseOf still returns a job, but with the no-content head and empty content, as
  // the else branch checks. The invalid-bytes rows give 3 × (kMaxBaseContent / 3) + 2 decoded
  // bytes. That equals the limit only when kMaxBaseContent leaves remainder 2 on division by 3.
  const std::vector<Case> cases = {
      {"plain at the limit", quoted(kMaxBaseContent, false), kMaxBaseContent, "xxx"},
      {"plain one over", quoted(kMaxBaseContent + 1, false), kMaxBaseContent + 1, ""},
      {"escaped at the limit", quoted(kMaxBaseContent - 3, true), kMaxBaseContent, "\n\xc3\xa9"},
      {"escaped one over", quoted(kMaxBaseContent - 2, true), kMaxBaseContent + 1, ""},
      // Six-byte escapes of one byte each: the longest bodies that can still fit.
      {"all \\u escapes at the limit", sixes(kMaxBaseContent), kMaxBaseContent, "xxx"},
      {"all \\u escapes one over", sixes(kMaxBaseContent + 1), kMaxBaseContent + 1, ""},
      // Invalid bytes decode to three each: the shortest bodies that cannot fit.
      {"invalid bytes at the limit", "\"" + std::string(kMaxBaseContent / 3, '\xff') + "xx\"",
       kMaxBaseContent, "\xbdxx"},
      {"invalid bytes one over", "\"" + std::string(kMaxBaseContent / 3, '\xff') + "xxx\"",
       kMaxBaseContent + 1, ""},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.label);
    std::optional<baseJob> job = baseOfRaw("Edit", "update", t.raw);
    ASSERT_TRUE(job);
    // The tail compares the last three stored bytes. In the invalid-bytes row this is the final
    // replacement byte BD followed by "xx", which shows that the last invalid byte was replaced
    // rather than truncated.
    if (t.decoded <= kMaxBaseContent) {
      EXPECT_EQ(job->head, kHeadContent);
      ASSERT_EQ(job->content.size(), t.decoded);
      EXPECT_EQ(job->content.substr(job->content.size() - 3, 3), t.tail);
    } else {
      EXPECT_EQ(job->head, kHeadNone);
      EXPECT_TRUE(job->content.empty());
    }
  }
}

// ---------------------------------------------------------------- names

TEST(BaseNameTest, FirstHalfOfSha256InLowercaseHex) {
  // Each name is 32 lowercase hex digits. The third check shows the path is hashed exactly as
  // given: a doubled slash is not collapsed, so the two spellings get different names.
  EXPECT_EQ(baseName(""), "e3b0c44298fc1c149afbf4c8996fb924");
  EXPECT_EQ(baseName("abc"), "ba7816bf8f01cfea414140de5dae2223");
  EXPECT_NE(baseName("/a/b"), baseName("/a//b"));
}

// Passing ids are 1 to 128 bytes of ASCII letters, digits, '-' and '_'. The NUL row is built with
// an explicit length of 3 so the embedded NUL survives into the string.
TEST(SessionDirTest, AcceptsOnlyShortPlainNames) {
  struct Case {
    std::string id;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"a", true},
      {"Az09-_", true},
      {"0f3c2a1e-9b7d-4c2e-8a51-3d6f0e9b1c27", true},
      {std::string(128, 'k'), true},
      {std::string(129, 'k'), false},
      {"", false},
      {".", false},
      {"..", false},
      {"a.b", false},
      {"/", false},
      {"a/b", false},
      {"a b", false},
      {"\xc3\xa9", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& t : cases) EXPECT_EQ(sessionDirOK(t.id), t.ok) << "id: " << t.id;
}

// ---------------------------------------------------------------- store

constexpr const char* kFile = "/home/u/project/main.go";

// Builds a wall time from seconds plus nanoseconds after the epoch. duration_cast converts the sum
// to wallTime's own tick.
wallTime at(int64_t sec, int64_t nsec = 0) {
  return wallTime(std::chrono::duration_cast<wallTime::duration>(std::chrono::seconds(sec) +
                                                                  std::chrono::nanoseconds(nsec)));
}

// Sets only the modification time, leaving access time as is via UTIME_OMIT. AT_SYMLINK_NOFOLLOW
// stamps a link itself rather than its target, which is how the sweep test ages "old-link".
void setMtime(const std::string& path, int64_t sec, int64_t nsec = 0) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = sec;
  times[1].tv_nsec = nsec;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Returns the permission bits, including the setuid, setgid and sticky bits. It uses lstat, so a
// link reports its own mode; a missing path gives -1.
int modeOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return -1;
  return int(st.st_mode & 07777);
}

bool isLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A job carrying real previous content, the shape most store tests publish.
baseJob content(std::string text) { return baseJob{std::string(kHeadContent), std::move(text)}; }

class StoreTest : public ::testing::Test {
 protected:
  // umask is pinned to 022 so mode checks do not depend on the runner's umask. The state directory
  // is created here, so tests that need it absent remove it first.
  void SetUp() override {
    oldMask_ = umask(022);
    ASSERT_EQ(mkdir(state_.c_str(), 0700), 0);
  }
  // Resetting snapshotWrite undoes any seam a test left installed when a failed ASSERT ended it
  // early.
  void TearDown() override {
    umask(oldMask_);
    internal::snapshotWrite = ::write;
  }

  // Carries out the store step of one event and returns the payload's snapshot name.
  std::string keep(const std::string& event, const std::string& session,
                   const std::optional<baseJob>& job, const std::string& file = kFile,
                   wallTime now = at(1700000000)) {
    // Only session, file, step and job are filled in. applyStore writes the published snapshot
    // name back into n.p.N, which stays empty when nothing was stored.
    notice n;
    n.p.S = session;
    n.p.F = file;
    n.step = stepOf(event);
    n.job = job;
    applyStore(stateDir().get(), n, now);
    return n.p.N;
  }

  // Each call opens the state directory afresh, and the temporary Fd closes it again after the
  // store call. NoDescriptorIsLeft depends on that.
  sys::Fd stateDir() const { return sys::Fd(sys::openDirPath(state_.c_str())); }

  std::string base() const { return state_ + "/base"; }
  std::string session(const std::string& id) const { return base() + "/" + id; }
  std::string snapshot(const std::string& id, const std::string& file = kFile) const {
    return session(id) + "/" + baseName(file);
  }

  TempDir tmp_;
  // Members initialise in declaration order, so tmp_ exists before state_ is derived from its
  // path.
  std::string state_ = tmp_ / ".quarvo";
  mode_t oldMask_ = 0;
};

TEST_F(StoreTest, EditPublishesHeadAndContent) {
  // The explicit length of 18 keeps the embedded NUL and the FF byte, and the 100000 trailing
  // bytes make the content large. Together they show the content is written as raw bytes, not as a
  // C string.
  const std::string text = std::string("line one\n\0binary\xff", 18) + std::string(100000, 'z');
  EXPECT_EQ(keep("edit", "sess-1", content(text)), baseName(kFile));
  EXPECT_EQ(readFile(snapshot("sess-1")), std::string(kHeadContent) + text);
  // Under umask 022, these modes show that the snapshot and both directories grant nothing to
  // group or others.
  EXPECT_EQ(modeOf(snapshot("sess-1")), 0600);
  EXPECT_EQ(modeOf(base()), 0700);
  EXPECT_EQ(modeOf(session("sess-1")), 0700);
  // Only the final name remains: the temporary file is gone.
  EXPECT_EQ(listDir(session("sess-1")), std::vector<std::string>{baseName(kFile)});
}

TEST_F(StoreTest, EachKindIsStoredByteForByte) {
  struct Case {
    baseJob job;
    std::string file;
  };
  const std::vector<Case> cases = {
      {content(""), "/a/empty"},
      {baseJob{std::string(kHeadAbsent), {}}, "/a/absent"},
      {baseJob{std::string(kHeadNone), {}}, "/a/none"},
      {content("x"), "/a/one"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.file);
    EXPECT_EQ(keep("edit", "s", t.job, t.file), baseName(t.file));
    EXPECT_EQ(readFile(snapshot("s", t.file)), t.job.head + t.job.content);
  }
  // Empty content under the content head leaves exactly the 22-byte head line on disk.
  EXPECT_EQ(readFile(snapshot("s", "/a/empty")).size(), 22u);
}

TEST_F(StoreTest, FirstSnapshotPerPromptStays) {
  // The second edit still returns the name, but the file keeps the first content: an existing
  // snapshot is never overwritten.
  EXPECT_EQ(keep("edit", "s", content("first")), baseName(kFile));
  EXPECT_EQ(keep("edit", "s", content("second")), baseName(kFile));
  EXPECT_EQ(readFile(snapshot("s")), std::string(kHeadContent) + "first");

  // A new prompt clears the session: the next edit stores a fresh snapshot.
  EXPECT_EQ(keep("start", "s", std::nullopt), "");
  EXPECT_FALSE(exists(session("s")));
  EXPECT_EQ(keep("edit", "s", content("third")), baseName(kFile));
  EXPECT_EQ(readFile(snapshot("s")), std::string(kHeadContent) + "third");

  EXPECT_EQ(keep("close", "s", std::nullopt), "");
  EXPECT_FALSE(exists(session("s")));
  EXPECT_TRUE(exists(base()));
}

TEST_F(StoreTest, SessionsAreSeparate) {
  keep("edit", "one", content("1"));
  keep("edit", "two", content("2"));
  keep("start", "one", std::nullopt);
  EXPECT_FALSE(exists(session("one")));
  EXPECT_EQ(readFile(snapshot("two")), std::string(kHeadContent) + "2");
}

// None of these steps touches the store even when a job is supplied, so not even the base
// directory appears.
TEST_F(StoreTest, EventsOtherThanEditStoreNothing) {
  for (const char* event : {"pre", "stop", "substop", "open", "start", "close"}) {
    SCOPED_TRACE(event);
    EXPECT_EQ(keep(event, "s", content("x")), "");
    EXPECT_FALSE(exists(base()));
  }
}

// An edit with no job creates no directory ahead of time: the state directory stays empty.
TEST_F(StoreTest, EditWithoutRecordCreatesNothing) {
  EXPECT_EQ(keep("edit", "s", std::nullopt), "");
  EXPECT_TRUE(listDir(state_).empty());
}

// The store never creates the state directory itself, neither through applyStore nor through
// writeBase called directly.
TEST_F(StoreTest, MissingStateDirectoryIsNotCreated) {
  ASSERT_EQ(rmdir(state_.c_str()), 0);
  EXPECT_EQ(keep("edit", "s", content("x")), "");
  EXPECT_EQ(writeBase(stateDir().get(), "s", kFile, content("x")), "");
  EXPECT_FALSE(exists(state_));
}

// Unlike the base and session directories below it, the state directory may be reached through a
// link; the snapshot lands in the link's target.
TEST_F(StoreTest, StateDirectoryMayBeALink) {
  ASSERT_EQ(rmdir(state_.c_str()), 0);
  std::string real = tmp_ / "real-state";
  ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
  ASSERT_EQ(symlink(real.c_str(), state_.c_str()), 0);
  EXPECT_EQ(keep("edit", "s", content("x")), baseName(kFile));
  EXPECT_EQ(readFile(real + "/base/s/" + baseName(kFile)), std::string(kHeadContent) + "x");
}

TEST_F(StoreTest, SessionIds) {
  struct Case {
    std::string id;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"x", true},
      {std::string(128, 'Q'), true},
      {"aZ-_09", true},
      {std::string(129, 'Q'), false},
      {"", false},
      {".", false},
      {"..", false},
      {"/", false},
      {"a b", false},
      {"caf\xc3\xa9", false},
  };
  // Each row starts from an absent base, so a rejected id must leave no base directory behind.
  for (const Case& t : cases) {
    SCOPED_TRACE(t.id);
    std::string name = keep("edit", t.id, content("x"));
    if (t.ok) {
      EXPECT_EQ(name, baseName(kFile));
      EXPECT_EQ(readFile(snapshot(t.id)), std::string(kHeadContent) + "x");
    } else {
      EXPECT_EQ(name, "");
      EXPECT_FALSE(exists(base()));
    }
    removeTree(base());
  }

  // "start" and "close" with a rejected id remove nothing, not even through
  // "." or "..", which would name the base or state directory.
  ASSERT_NE(keep("edit", "kept", content("x")), "");
  // Every rejected id is tried with both removal steps. The "kept" snapshot must survive each one,
  // since "." or ".." would otherwise name the base or state directory.
  for (const Case& t : cases) {
    if (t.ok) continue;
    SCOPED_TRACE(t.id);
    keep("start", t.id, std::nullopt);
    keep("close", t.id, std::nullopt);
    EXPECT_TRUE(exists(snapshot("kept")));
  }
}

// Whatever entry already holds the final name, of any type, stays untouched: same inode, same
// mode. Its name is still returned as the snapshot.
TEST_F(StoreTest, AnyEntryAtTheFinalNameCounts) {
  ASSERT_EQ(mkdir(base().c_str(), 0700), 0);
  ASSERT_EQ(mkdir(session("s").c_str(), 0700), 0);
  struct Case {
    const char* label;
    std::string file;
    void (*make)(const std::string& path);
  };
  const std::vector<Case> cases = {
      {"regular file", "/f1", [](const std::string& p) { writeFile(p, "mine"); }},
      {"directory", "/f2", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }},
      {"dangling link", "/f3",
       [](const std::string& p) { ASSERT_EQ(symlink("/nonexistent/target", p.c_str()), 0); }},
      {"named pipe", "/f4", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.label);
    std::string path = snapshot("s", t.file);
    t.make(path);
    struct stat before;
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    EXPECT_EQ(keep("edit", "s", content("new"), t.file), baseName(t.file));
    struct stat after;
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
  EXPECT_EQ(readFile(snapshot("s", "/f1")), "mine");
  EXPECT_TRUE(listDir(snapshot("s", "/f2")).empty());
  // Four pre-made entries and nothing else means each attempt removed its own temporary file.
  EXPECT_EQ(listDir(session("s")).size(), 4u);  // no temporary file left behind
}

// Something other than a real directory where the base or session directory
// belongs: nothing is written, in particular nothing through a link.
TEST_F(StoreTest, NonDirectoriesInPlaceOfDirectoriesStoreNothing) {
  // `outside` is the would-be target of each link; it must stay empty whatever keep and ensureDir
  // do.
  std::string outside = tmp_ / "outside";
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  struct Case {
    const char* label;
    bool atBase;
    void (*make)(const std::string& path, const std::string& outside);
  };
  const std::vector<Case> cases = {
      {"base is a link to a directory", true,
       [](const std::string& p, const std::string& o) { ASSERT_EQ(symlink(o.c_str(), p.c_str()), 0); }},
      {"base is a file", true, [](const std::string& p, const std::string&) { writeFile(p, ""); }},
      {"base is a dangling link", true,
       [](const std::string& p, const std::string& o) {
         ASSERT_EQ(symlink((o + "/missing").c_str(), p.c_str()), 0);
       }},
      {"base is a named pipe", true,
       [](const std::string& p, const std::string&) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"session is a link to a directory", false,
       [](const std::string& p, const std::string& o) { ASSERT_EQ(symlink(o.c_str(), p.c_str()), 0); }},
      {"session is a file", false, [](const std::string& p, const std::string&) { writeFile(p, ""); }},
      {"session is a named pipe", false,
       [](const std::string& p, const std::string&) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.label);
    // Each row starts with no base. For the session rows a real base is made first, so that only
    // the session's place is wrong.
    removeTree(base());
    if (!t.atBase) {
      ASSERT_EQ(mkdir(base().c_str(), 0700), 0);
    }
    std::string place = t.atBase ? base() : session("s");
    t.make(place, outside);
    EXPECT_EQ(keep("edit", "s", content("x")), "");
    // ensureDir refuses every such entry too, including the link to a real directory.
    EXPECT_FALSE(ensureDirPath(place));
    EXPECT_TRUE(listDir(outside).empty());
    if (!t.atBase) {
      // The intruding entry stays where it is and nothing is added beside it.
      EXPECT_EQ(listDir(base()), std::vector<std::string>{"s"});
    }
  }
}

// A linked base directory is never acted through: removal and sweep leave the
// link and everything it points to alone.
TEST_F(StoreTest, LinkedBaseIsLeftAlone) {
  // `outside` mimics a base layout: a session "s" and a stale "old" aged to 1000 s. Removal and
  // sweep would each find something to delete if either followed the base link.
  std::string outside = tmp_ / "outside";
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((outside + "/s").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((outside + "/old").c_str(), 0700), 0);
  writeFile(outside + "/s/canary", "alive");
  writeFile(outside + "/old/canary", "alive");
  setMtime(outside + "/old", 1000);
  ASSERT_EQ(symlink(outside.c_str(), base().c_str()), 0);

  keep("start", "s", std::nullopt);
  keep("close", "s", std::nullopt);
  // The "open" step sweeps, as the SweepTest cases show, and sweepBases is also called directly,
  // so both routes meet the linked base.
  keep("open", "other", std::nullopt, kFile, at(1700000000));
  sweepBases(stateDir().get(), "other", at(1700000000));

  EXPECT_TRUE(isLink(base()));
  EXPECT_EQ(readFile(outside + "/s/canary"), "alive");
  EXPECT_EQ(readFile(outside + "/old/canary"), "alive");
}

// Links at several depths and a named pipe deep in the tree must be deleted as entries, never
// followed, when the session is removed.
TEST_F(StoreTest, RemovalNeverFollowsLinks) {
  std::string outside = tmp_ / "outside";
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  writeFile(outside + "/canary", "alive");
  ASSERT_NE(keep("edit", "s", content("x")), "");
  std::string dir = session("s");
  ASSERT_EQ(symlink(outside.c_str(), (dir + "/link-to-dir").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/canary").c_str(), (dir + "/link-to-file").c_str()), 0);
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir + "/sub/deeper").c_str(), 0700), 0);
  ASSERT_EQ(symlink(outside.c_str(), (dir + "/sub/deeper/link").c_str()), 0);
  writeFile(dir + "/sub/deeper/file", "x");
  ASSERT_EQ(mkfifo((dir + "/sub/pipe").c_str(), 0600), 0);

  keep("start", "s", std::nullopt);
  EXPECT_FALSE(exists(dir));
  EXPECT_EQ(listDir(outside), std::vector<std::string>{"canary"});
  EXPECT_EQ(readFile(outside + "/canary"), "alive");

  // The session's own place holding a link: the link goes, its target stays.
  ASSERT_EQ(symlink(outside.c_str(), dir.c_str()), 0);
  keep("close", "s", std::nullopt);
  EXPECT_FALSE(exists(dir));
  EXPECT_EQ(readFile(outside + "/canary"), "alive");

  // A file in the session's place is removed too; a missing one is no error.
  writeFile(dir, "stray");
  keep("close", "s", std::nullopt);
  EXPECT_FALSE(exists(dir));
  keep("close", "s", std::nullopt);
  EXPECT_TRUE(exists(base()));
}

// One hundred nested levels, each holding a file: removal has to take the whole depth.
TEST_F(StoreTest, RemovalHandlesDeepTrees) {
  ASSERT_NE(keep("edit", "s", content("x")), "");
  std::string path = session("s");
  for (int i = 0; i < 100; ++i) {
    path += "/d";
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    writeFile(path + "/f", "x");
  }
  keep("start", "s", std::nullopt);
  EXPECT_FALSE(exists(session("s")));
}

class SweepTest : public StoreTest {
 protected:
  // kNow is the sweep's current second and kDay its staleness window in seconds.
  static constexpr int64_t kNow = 1700000000;
  static constexpr int64_t kDay = 24 * 3600;

  // The file is written before the directory's mtime is set, because adding an entry would
  // otherwise bump that mtime back to the present.
  void makeSession(const std::string& id, int64_t mtimeSec, int64_t mtimeNsec = 0) {
    ASSERT_EQ(mkdir(session(id).c_str(), 0700), 0);
    writeFile(session(id) + "/" + baseName(kFile), std::string(kHeadAbsent));
    setMtime(session(id), mtimeSec, mtimeNsec);
  }
};

// A directory goes only when its mtime is strictly more than a day before now, down to the
// nanosecond. "exactly-a-day" (kNow − kDay at 500 ns, now at 500 ns) stays, while 499 ns goes.
// "future" stays, and "current" is ancient but spared as the caller's own session.
TEST_F(SweepTest, RemovesOnlyOtherSessionsOlderThanADay) {
  ASSERT_EQ(mkdir(base().c_str(), 0700), 0);
  // A nonzero nanosecond part lets "one nanosecond older" be written as 499 without borrowing from
  // the seconds.
  const int64_t nowNsec = 500;
  makeSession("exactly-a-day", kNow - kDay, nowNsec);
  makeSession("a-day-and-a-nanosecond", kNow - kDay, nowNsec - 1);
  makeSession("a-day-and-a-second", kNow - kDay - 1, nowNsec);
  makeSession("ancient", 0);
  makeSession("fresh", kNow - 60);
  makeSession("future", kNow + kDay);
  makeSession("current", 0);
  // Old regular files and links in the base directory are never swept.
  std::string target = tmp_ / "target";
  ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
  writeFile(target + "/canary", "alive");
  setMtime(target, 0);
  writeFile(base() + "/old-file", "x");
  setMtime(base() + "/old-file", 0);
  ASSERT_EQ(symlink(target.c_str(), (base() + "/old-link").c_str()), 0);
  setMtime(base() + "/old-link", 0);

  // The "open" step runs the sweep for session "current" and publishes nothing.
  EXPECT_EQ(keep("open", "current", std::nullopt, kFile, at(kNow, nowNsec)), "");

  EXPECT_EQ(listDir(base()), (std::vector<std::string>{"current", "exactly-a-day", "fresh", "future",
                                                       "old-file", "old-link"}));
  EXPECT_EQ(readFile(target + "/canary"), "alive");
  EXPECT_TRUE(isLink(base() + "/old-link"));
}

TEST_F(SweepTest, RemovedDirectoriesGoWithEverythingBelowWithoutFollowingLinks) {
  ASSERT_EQ(mkdir(base().c_str(), 0700), 0);
  std::string outside = tmp_ / "outside";
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  writeFile(outside + "/canary", "alive");
  std::string dir = session("stale");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
  writeFile(dir + "/sub/file", "x");
  ASSERT_EQ(symlink(outside.c_str(), (dir + "/link").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (dir + "/sub/link").c_str()), 0);
  // Aging happens last, after the subdirectory and links are made, so the directory's own mtime is
  // the old one.
  setMtime(dir, 0);

  // Sweeping on behalf of "s" removes "stale" with everything beneath it, while the two links are
  // removed as entries.
  sweepBases(stateDir().get(), "s", at(kNow));
  EXPECT_TRUE(listDir(base()).empty());
  EXPECT_EQ(listDir(outside), std::vector<std::string>{"canary"});
  EXPECT_EQ(readFile(outside + "/canary"), "alive");
}

// The session id only spares its own directory: an id that could not name a
// directory still sweeps.
TEST_F(SweepTest, RejectedSessionIdStillSweeps) {
  ASSERT_EQ(mkdir(base().c_str(), 0700), 0);
  makeSession("stale", 0);
  // "no/good" fails the id check, yet the sweep still runs and removes "stale"; only a valid id
  // could spare a directory.
  keep("open", "no/good", std::nullopt, kFile, at(kNow));
  EXPECT_TRUE(listDir(base()).empty());
}

// Neither the "open" step nor a direct sweep creates the base directory when it is missing.
TEST_F(SweepTest, MissingBaseCreatesNothing) {
  keep("open", "s", std::nullopt, kFile, at(kNow));
  sweepBases(stateDir().get(), "s", at(kNow));
  EXPECT_TRUE(listDir(state_).empty());
}

// ensureDir creates with mode 0700, accepts an existing directory and leaves its mode alone, and
// tolerates a trailing slash. It refuses a missing parent without creating it, and rejects an
// empty path.
TEST_F(StoreTest, EnsureDir) {
  std::string made = tmp_ / "made";
  EXPECT_TRUE(ensureDirPath(made));
  EXPECT_EQ(modeOf(made), 0700);
  std::string open = tmp_ / "open";
  ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
  EXPECT_TRUE(ensureDirPath(open));
  EXPECT_TRUE(ensureDirPath(open + "/"));
  EXPECT_EQ(modeOf(open), 0755);  // an existing directory keeps its mode
  EXPECT_FALSE(ensureDirPath(tmp_ / "missing/child"));
  EXPECT_FALSE(exists(tmp_ / "missing"));
  EXPECT_FALSE(ensureDirPath(""));
}

// ---------------------------------------------------------------- writes

int failingWrites = 0;   // writes that succeed before the seam fails
// failingWrites counts down: calls pass through to ::write while it is positive, then every later
// call fails with EIO.
ssize_t failAfter(int fd, const void* buf, size_t n) {
  if (failingWrites-- > 0) return ::write(fd, buf, n);
  errno = EIO;
  return -1;
}

TEST_F(StoreTest, FailedWriteLeavesNoFileAndNoName) {
  // With 0, the first write (the head line) fails; with 1, the head goes through and the content
  // write fails. Together they cover both writes of a snapshot.
  for (int okWrites : {0, 1}) {  // the head line fails, or the content after it
    SCOPED_TRACE(okWrites);
    failingWrites = okWrites;
    internal::snapshotWrite = failAfter;
    EXPECT_EQ(keep("edit", "s", content("previous")), "");
    internal::snapshotWrite = ::write;
    // Neither failure leaves a temporary file or a final name in the session.
    EXPECT_TRUE(listDir(session("s")).empty());
  }
  // The store still works afterwards and the failed attempt left no trace.
  EXPECT_EQ(keep("edit", "s", content("previous")), baseName(kFile));
  EXPECT_EQ(readFile(snapshot("s")), std::string(kHeadContent) + "previous");
}

// Writes at most 7 bytes per call, and every other call is interrupted first.
bool interruptNext = true;
// The flag flips before each call and starts true, so the first call fails with EINTR and calls
// then alternate. The succeeding calls write at most 7 bytes, so the 22-byte head alone needs four
// of them (7 + 7 + 7 + 1). The store must retry on both conditions.
ssize_t shortWrite(int fd, const void* buf, size_t n) {
  interruptNext = !interruptNext;
  if (!interruptNext) {
    errno = EINTR;
    return -1;
  }
  return ::write(fd, buf, n < 7 ? n : 7);
}

TEST_F(StoreTest, ShortAndInterruptedWritesAreCompleted) {
  internal::snapshotWrite = shortWrite;
  // Cycling a to z means a dropped, repeated or reordered 7-byte chunk shows up in the final
  // comparison.
  std::string text(1000, 'a');
  for (size_t i = 0; i < text.size(); ++i) text[i] = char('a' + i % 26);
  EXPECT_EQ(keep("edit", "s", content(text)), baseName(kFile));
  internal::snapshotWrite = ::write;
  EXPECT_EQ(readFile(snapshot("s")), std::string(kHeadContent) + text);
}

// Records the path and mode of each file written through the seam.
std::vector<std::string> writtenPaths;
std::vector<int> writtenModes;
// Resolves the descriptor through /proc/self/fd to the path it was opened under and records its
// mode at write time, so the temporary name is captured before it is published.
ssize_t observingWrite(int fd, const void* buf, size_t n) {
  char path[4096];
  ssize_t len = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
  struct stat st;
  if (len > 0 && fstat(fd, &st) == 0) {
    writtenPaths.emplace_back(path, size_t(len));
    writtenModes.push_back(int(st.st_mode & 07777));
  }
  return ::write(fd, buf, n);
}

TEST_F(StoreTest, WritesGoToAFreshHiddenTemporaryName) {
  writtenPaths.clear();
  writtenModes.clear();
  internal::snapshotWrite = observingWrite;
  ASSERT_EQ(keep("edit", "s", content("one")), baseName(kFile));
  ASSERT_EQ(keep("start", "s", std::nullopt), "");
  ASSERT_EQ(keep("edit", "s", content("two")), baseName(kFile));
  internal::snapshotWrite = ::write;

  // Four writes: each snapshot goes out as one head write and one content write.
  ASSERT_EQ(writtenPaths.size(), 4u);  // head and content, twice
  const std::string dir = session("s") + "/";
  for (size_t i = 0; i < writtenPaths.size(); ++i) {
    const std::string& path = writtenPaths[i];
    SCOPED_TRACE(path);
    ASSERT_EQ(path.compare(0, dir.size(), dir), 0);
    std::string temp = path.substr(dir.size());
    // 46 bytes are one dot, the 32-digit snapshot name, another dot and 12 lowercase hex digits.
    // This is the same shape countTempFiles looks for.
    ASSERT_EQ(temp.size(), 46u);
    EXPECT_EQ(temp.substr(0, 34), "." + baseName(kFile) + ".");
    EXPECT_EQ(temp.find_first_not_of("0123456789abcdef", 34), std::string::npos);
    EXPECT_EQ(writtenModes[i], 0600);
  }
  // Both writes of one snapshot go to a single temporary file, and the next snapshot draws a
  // different temporary name.
  EXPECT_EQ(writtenPaths[0], writtenPaths[1]);  // one file per snapshot
  EXPECT_NE(writtenPaths[0], writtenPaths[2]);  // drawn afresh each time
}

// Counts the entries of /proc/self/fd; comparing before and after shows whether any descriptor
// leaked.
size_t openDescriptors() { return listDir("/proc/self/fd").size(); }

// Runs every path that opens descriptors: a repeat edit, removal past a link and a subdirectory, a
// sweep of an aged session via "open", a failed write, and a session place that is a link.
TEST_F(StoreTest, NoDescriptorIsLeft) {
  std::string outside = tmp_ / "outside";
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  size_t before = openDescriptors();
  keep("edit", "s", content("x"));
  keep("edit", "s", content("x"));
  ASSERT_EQ(symlink(outside.c_str(), (session("s") + "/link").c_str()), 0);
  ASSERT_EQ(mkdir((session("s") + "/sub").c_str(), 0700), 0);
  keep("start", "s", std::nullopt);
  keep("edit", "old", content("x"));
  setMtime(session("old"), 0);
  keep("open", "s", std::nullopt);
  EXPECT_FALSE(exists(session("old")));
  failingWrites = 0;
  internal::snapshotWrite = failAfter;
  keep("edit", "s", content("x"));
  internal::snapshotWrite = ::write;
  ASSERT_EQ(symlink(outside.c_str(), session("linked").c_str()), 0);
  keep("edit", "linked", content("x"));
  ensureDirPath(tmp_ / "made");
  EXPECT_EQ(openDescriptors(), before);
}

// ---------------------------------------------------------------- turns

// The turns of an agent with no prompt event: a session's turn begins once
// (emptying what the last turn kept) and ends; a turn under way is left alone.
TEST_F(StoreTest, TurnsBeginOnceAfterTheirEnd) {
  // begin reports whether a turn started; end marks the session's turn as over.
  const auto begin = [&](const std::string& id) { return beginTurn(stateDir().get(), id); };
  const auto end = [&](const std::string& id) { endTurn(stateDir().get(), id); };

  // No directory: the first tool event begins the turn, and the directory it
  // makes marks it as under way.
  EXPECT_TRUE(begin("s"));
  // The first begin creates the directory, and its presence marks the turn as under way. Later
  // begins return false, even after an edit has stored a snapshot.
  EXPECT_TRUE(exists(session("s")));
  EXPECT_FALSE(begin("s"));
  ASSERT_EQ(keep("edit", "s", content("old")), baseName(kFile));
  EXPECT_FALSE(begin("s"));
  EXPECT_EQ(readFile(snapshot("s")), std::string(kHeadContent) + "old");

  // Ended: the snapshots stay readable until the next turn begins, which
  // empties the directory (a folder, a link and a temporary file too; a
  // link's target is left alone), once.
  end("s");
  // Ending twice is the same as ending once, and the snapshot stays readable until the next begin.
  end("s");  // twice is once
  EXPECT_EQ(readFile(snapshot("s")), std::string(kHeadContent) + "old");
  const std::string outside = tmp_ / "outside";
  writeFile(outside, "keep");
  ASSERT_EQ(symlink(outside.c_str(), (session("s") + "/link").c_str()), 0);
  ASSERT_EQ(mkdir((session("s") + "/sub").c_str(), 0700), 0);
  writeFile(session("s") + "/sub/f", "x");
  // A leftover dot-prefixed name, shaped like a temporary file, is emptied out along with the
  // folder and the link.
  writeFile(session("s") + "/.tmp.123456789abc", "x");
  // The begin after an end empties the directory but keeps it. The link is deleted while its
  // target keeps its content, and a second begin is refused again.
  EXPECT_TRUE(begin("s"));
  EXPECT_EQ(listDir(session("s")), std::vector<std::string>{});
  EXPECT_EQ(readFile(outside), "keep");
  EXPECT_FALSE(begin("s"));
  EXPECT_EQ(keep("edit", "s", content("new")), baseName(kFile));
  EXPECT_EQ(readFile(snapshot("s")), std::string(kHeadContent) + "new");

  // Other sessions are their own.
  end("s");
  // "t" begins independently, and "s" can begin again only because it was just ended.
  EXPECT_TRUE(begin("t"));
  EXPECT_TRUE(begin("s"));

  // Ending a session that has no directory makes none.
  end("u");
  // Ending a session with no directory must not create one.
  EXPECT_FALSE(exists(session("u")));
}

TEST_F(StoreTest, TurnsStoreNothingWhereTheyCannot) {
  // A session id that names no directory begins no turn and marks nothing.
  EXPECT_FALSE(beginTurn(stateDir().get(), "a/b"));
  EXPECT_FALSE(beginTurn(stateDir().get(), ""));
  endTurn(stateDir().get(), "..");
  // The base is either absent or empty: no marker was written anywhere for the rejected ids.
  EXPECT_FALSE(exists(base()) && !listDir(base()).empty());
  // A link in the session's place is not followed: no turn begins in it, and
  // its target is never marked.
  const std::string elsewhere = tmp_ / "elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(base().c_str(), 0700), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), session("s").c_str()), 0);
  // With a link in the session's place, begin is refused and end writes nothing into the target.
  // The link itself is left standing.
  EXPECT_FALSE(beginTurn(stateDir().get(), "s"));
  endTurn(stateDir().get(), "s");
  EXPECT_EQ(listDir(elsewhere), std::vector<std::string>{});
  EXPECT_TRUE(isLink(session("s")));
}

}  // namespace
}  // namespace quarvo
