// Edits measured from the file itself: reading the edited file, the line
// diff, and the pending copy from before the edit to after it.
#include "measure.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>

#include "util/files.h"

// The allocator of this test program, watched: the largest block asked for
// while `gWatch` is set. The measured road must size its buffers by the files,
// never by their limit.
namespace {
bool gWatch = false;
size_t gLargest = 0;
}  // namespace

// GCC 12 takes these replacements' free() for a mismatch with new once it
// inlines them into the callers of new and delete.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(size_t n) {
  if (gWatch) gLargest = std::max(gLargest, n);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace quarvo {
namespace {

using testutil::TempDir;

std::string show(const std::vector<rangePair>& ranges) {
  std::string out;
  for (const rangePair& r : ranges) out += "[" + std::to_string(r[0]) + "," + std::to_string(r[1]) + "]";
  return out;
}

std::string numbered(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

TEST(DiffRanges, Table) {
  const struct {
    std::string before, after, want;
  } cases[] = {
      {"", "", ""},
      {"a\nb\n", "a\nb\n", ""},
      {"", "a\nb\nc\n", "[1,3]"},                              // a new file: all of it
      {"a\nb\nc\n", "", "[1,0]"},                              // emptied
      {"a\nb\nc\n", "a\nB\nc\n", "[2,1]"},                     // one line replaced
      {"a\nb\nc\n", "a\nc\n", "[2,0]"},                        // one line removed
      {"a\nb\nc\n", "a\nb\nx\ny\nc\n", "[3,2]"},               // two lines inserted
      {"a\nb\nc\nd\ne\n", "A\nb\nc\nd\nE\n", "[1,1][5,1]"},    // two separated lines
      {"a\nb", "a\nb\n", "[2,1]"},                             // the last line gains its line feed
      {"x\ny\nx\ny\n", "y\nx\ny\nx\n", "[1,0][4,1]"},          // minimal: one out, one in
      {"héllo\nwörld\n", "héllo\nwörld ✓\n", "[2,1]"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(diffRanges(c.before, c.after)), c.want) << c.before << "|" << c.after;
}

TEST(DiffRanges, BeyondTheBudgetOneRunFromFirstToLastChange) {
  // Every line changed in a file large enough to pass the budget.
  std::string before, after;
  for (int i = 0; i < 6000; ++i) {
    before += "old " + std::to_string(i) + "\n";
    after += "new " + std::to_string(i) + "\n";
  }
  const std::string head = "same\n", tail = "end\n";
  EXPECT_EQ(show(diffRanges(head + before + tail, head + after + tail)), "[2,6000]");
  // Within it, separated changes in a large file stay separate.
  std::string big = numbered(1, 100000), changed = big;
  changed.replace(changed.find("line 10\n"), 8, "LINE 10\n");
  changed.replace(changed.find("line 99990\n"), 11, "LINE 99990\n");
  EXPECT_EQ(show(diffRanges(big, changed)), "[10,1][99990,1]");
}

TEST(ReadEditedFile, Kinds) {
  TempDir dir;
  testutil::writeFile(dir / "f", "bytes\n");
  std::optional<baseJob> job = readEditedFile((dir / "f").c_str());
  ASSERT_TRUE(job);
  EXPECT_EQ(job->head, kHeadContent);
  EXPECT_EQ(job->content, "bytes\n");

  job = readEditedFile((dir / "missing").c_str());
  ASSERT_TRUE(job);
  EXPECT_EQ(job->head, kHeadAbsent);

  testutil::writeFile(dir / "big", std::string(kMaxBaseContent + 1, 'x'));
  job = readEditedFile((dir / "big").c_str());
  ASSERT_TRUE(job);
  EXPECT_EQ(job->head, kHeadNone);
  EXPECT_EQ(job->content, "");

  testutil::writeFile(dir / "limit", std::string(kMaxBaseContent, 'x'));
  job = readEditedFile((dir / "limit").c_str());
  ASSERT_TRUE(job);
  EXPECT_EQ(job->content.size(), kMaxBaseContent);

  // Neither a directory nor a named pipe (which must not block the open).
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(readEditedFile((dir / "fifo").c_str()));
  EXPECT_FALSE(readEditedFile(dir.path().c_str()));
}

class Measured : public ::testing::Test {
 protected:
  TempDir home;
  std::string state = home / ".quarvo";
  std::string file = home / "work.txt";
  int stateFd = -1;

  void SetUp() override {
    ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
    stateFd = open(state.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(stateFd, 0);
  }
  void TearDown() override { close(stateFd); }

  std::string sessionDir() const { return state + "/base/s1"; }

  // The edit's payload after the file went from what it was to `after`.
  payload edit(const std::string& after, bool whole) {
    measureBefore(stateFd, "s1", file);
    if (after.empty()) {
      unlink(file.c_str());
    } else {
      testutil::writeFile(file, after);
    }
    payload p;
    p.S = "s1";
    p.F = file;
    measureAfter(stateFd, p, {file, whole, std::nullopt});
    return p;
  }
};

TEST_F(Measured, CreateThenEditKeepsTheFirstBaseline) {
  payload p = edit("one\ntwo\n", true);
  const std::string name = baseName(file);
  EXPECT_EQ(p.K, "create");
  EXPECT_EQ(p.N, name);
  EXPECT_EQ(show(p.R), "[1,2]");
  EXPECT_EQ(testutil::readFile(sessionDir() + "/" + name), kHeadAbsent);

  p = edit("one\nTWO\n", false);
  EXPECT_EQ(p.K, "");
  EXPECT_EQ(p.N, name);
  EXPECT_EQ(show(p.R), "[2,1]");
  EXPECT_EQ(testutil::readFile(sessionDir() + "/" + name), kHeadAbsent) << "the first baseline stays";
  // Nothing but the snapshot is left: the pending copy went with its edit.
  EXPECT_EQ(testutil::listDir(sessionDir()), std::vector<std::string>{name});
}

TEST_F(Measured, ReplacedWholeFileIsAnUpdateWithItsContentKept) {
  testutil::writeFile(file, "a\nb\nc\n");
  payload p = edit("A\nb\nC\n", true);
  EXPECT_EQ(p.K, "update");
  EXPECT_EQ(show(p.R), "[1,1][3,1]");
  EXPECT_EQ(testutil::readFile(sessionDir() + "/" + p.N), std::string(kHeadContent) + "a\nb\nc\n");
}

TEST_F(Measured, DeletedFileIsADeleteWithItsContentKept) {
  // Whole or not (a patch's deleted file, or a move's old name), and over the
  // snapshot limit too: a file there before and gone after is deleted.
  for (const bool whole : {false, true}) {
    testutil::writeFile(file, "a\nb\n");
    payload p = edit("", whole);
    EXPECT_EQ(p.K, "delete") << whole;
    EXPECT_EQ(show(p.R), "[1,0]") << whole;
    EXPECT_EQ(testutil::readFile(sessionDir() + "/" + p.N), std::string(kHeadContent) + "a\nb\n") << whole;
    removeSession(stateFd, "s1");
  }
  testutil::writeFile(file, std::string(kMaxBaseContent + 1, 'x'));
  payload p = edit("", false);
  EXPECT_EQ(p.K, "delete");
  EXPECT_TRUE(p.R.empty());
  EXPECT_EQ(testutil::readFile(sessionDir() + "/" + p.N), kHeadNone);
  // A file neither there before nor after is no delete.
  removeSession(stateFd, "s1");
  EXPECT_EQ(edit("", false).K, "");
}

TEST_F(Measured, PendingCopyIsReplacedByALaterReadAndGoesWithItsSession) {
  testutil::writeFile(file, "first\n");
  measureBefore(stateFd, "s1", file);  // an edit that failed: no edit event follows
  testutil::writeFile(file, "second\n");
  payload p = edit("third\n", false);
  EXPECT_EQ(show(p.R), "[1,1]");
  // The baseline is the content before the prompt's first edit.
  EXPECT_EQ(testutil::readFile(sessionDir() + "/" + p.N), std::string(kHeadContent) + "first\n");

  measureBefore(stateFd, "s1", file);
  EXPECT_EQ(testutil::listDir(sessionDir()).size(), 2u) << "snapshot and pending copy";
  removeSession(stateFd, "s1");
  EXPECT_FALSE(testutil::exists(sessionDir()));
}

TEST_F(Measured, WithoutAPendingCopyOnlyTheBaselineIsNamed) {
  testutil::writeFile(file, "x\n");
  payload p;
  p.S = "s1";
  p.F = file;
  measureAfter(stateFd, p, {file, true, std::nullopt});
  EXPECT_EQ(p.N, "");
  EXPECT_EQ(p.K, "");
  EXPECT_TRUE(p.R.empty());
  EXPECT_FALSE(testutil::exists(state + "/base")) << "nothing created";
}

TEST_F(Measured, DroppedPendingCopyLeavesOnlyTheBaseline) {
  testutil::writeFile(file, "x\n");
  measureBefore(stateFd, "s1", file);
  EXPECT_TRUE(takePending(stateFd, "s1", file));
  EXPECT_FALSE(takePending(stateFd, "s1", file)) << "taken once";
  EXPECT_EQ(testutil::listDir(sessionDir()), std::vector<std::string>{baseName(file)});
}

TEST_F(Measured, RangesTheAgentGivesAreTakenAsTheyAre) {
  testutil::writeFile(file, "a\nb\n");
  measureBefore(stateFd, "s1", file);
  testutil::writeFile(file, "a\nB\n");
  payload p;
  p.S = "s1";
  p.F = file;
  measureAfter(stateFd, p, {file, false, std::vector<rangePair>{{7, 3}}});
  EXPECT_EQ(show(p.R), "[7,3]");
  EXPECT_EQ(p.N, baseName(file));
  EXPECT_EQ(testutil::listDir(sessionDir()), std::vector<std::string>{baseName(file)});
}

TEST_F(Measured, BuffersAreSizedByTheFileNotByTheLimit) {
  // A 100-line file of about 3.4 KB with one line changed: no block near the
  // 2 MiB limit, whether reading the file, its pending copy or the file after.
  std::string before;
  for (int i = 1; i <= 100; ++i) before += "    value_" + std::to_string(i) + " = compute(row, 25)\n";
  std::string after = before;
  after.replace(after.find("value_50 "), 9, "VALUE_50 ");
  testutil::writeFile(file, before);
  gLargest = 0;
  gWatch = true;
  payload p = edit(after, false);
  gWatch = false;
  EXPECT_EQ(show(p.R), "[50,1]");
  EXPECT_LT(gLargest, size_t(16) << 10) << "largest block for a " << before.size() << "-byte file";
}

TEST_F(Measured, OversizedFileHasNoRangesButItsKind) {
  testutil::writeFile(file, std::string(kMaxBaseContent + 10, 'x'));
  payload p = edit("small\n", true);
  EXPECT_EQ(p.K, "update");
  EXPECT_TRUE(p.R.empty());
  EXPECT_EQ(testutil::readFile(sessionDir() + "/" + p.N), kHeadNone);
}

}  // namespace
}  // namespace quarvo
