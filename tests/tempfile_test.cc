// Files published whole: the two ends (linked, never replacing; renamed,
// replacing), and what is left behind when a write fails.
#include "tempfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "sys.h"
#include "util/files.h"

namespace quarvo {
namespace {

using testutil::listDir;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

// dir is declared before fd, so the directory exists when openDirPath runs. Members are destroyed
// in reverse order, so fd closes before the directory is removed.
struct folder {
  TempDir dir;
  sys::Fd fd{sys::openDirPath(dir.path().c_str())};
};

TEST(Tempfile, WritesThePartsUnderAHiddenNameBesideTheFinalOne) {
  folder f;
  tempfile::options opts;
  opts.infix = ".tmp-";
  opts.mode = 0640;
  opts.sync = true;
  // The parts are written one after another; the empty one adds nothing, giving "abcd\n".
  const std::string temp = tempfile::writeTemp(f.fd.get(), "settings.json", {"ab", "", "cd\n"}, opts);
  // The temporary name is "." plus the final name plus the infix, then 12 lowercase hex digits.
  ASSERT_EQ(temp.size(), std::string(".settings.json.tmp-").size() + 12) << temp;
  EXPECT_EQ(temp.rfind(".settings.json.tmp-", 0), 0u) << temp;
  EXPECT_EQ(temp.find_first_not_of("0123456789abcdef", temp.size() - 12), std::string::npos) << temp;
  EXPECT_EQ(readFile(f.dir / temp), "abcd\n");
  struct stat st;
  ASSERT_EQ(::stat((f.dir / temp).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777 & ~0640, 0u);  // never more than asked
}

TEST(Tempfile, TheTwoEnds) {
  struct {
    const char* what;
    bool there;      // a file stands at the final name before
    bool replacing;  // renameOver, else linkNew
    const char* after;
  } cases[] = {
      {"linked to a free name", false, false, "new"},
      {"linked where a file stands: the first stays", true, false, "old"},
      {"renamed to a free name", false, true, "new"},
      {"renamed over a file: the newest wins", true, true, "new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    folder f;
    if (c.there) writeFile(f.dir / "name", "old");
    // Default options; the temporary file is written beside "name" in the same directory.
    const std::string temp = tempfile::writeTemp(f.fd.get(), "name", {"new"}, {});
    ASSERT_FALSE(temp.empty());
    // linkNew still returns true when the name is taken, but leaves the file already there.
    const bool done = c.replacing ? tempfile::renameOver(f.fd.get(), temp, "name")
                                  : tempfile::linkNew(f.fd.get(), temp, "name");
    EXPECT_TRUE(done);
    EXPECT_EQ(readFile(f.dir / "name"), c.after);
    EXPECT_EQ(listDir(f.dir.path()), std::vector<std::string>{"name"});  // no temporary file left
  }
}

TEST(Tempfile, AFailedRenameRemovesTheTemporaryFile) {
  folder f;
  ::mkdir((f.dir / "taken").c_str(), 0700);
  writeFile(f.dir / "taken/inside", "x");  // a folder that is not empty cannot be replaced
  const std::string temp = tempfile::writeTemp(f.fd.get(), "taken", {"new"}, {});
  ASSERT_FALSE(temp.empty());
  EXPECT_FALSE(tempfile::renameOver(f.fd.get(), temp, "taken"));
  // The rename's failure leaves errno set for the caller.
  EXPECT_NE(errno, 0);
  EXPECT_EQ(listDir(f.dir.path()), std::vector<std::string>{"taken"});
}

// Odd-numbered calls write at most 3 bytes and even-numbered ones fail with ENOSPC. The static
// counter lasts for the whole process, so "more than three bytes" gets "mor" and then an error.
ssize_t shortThenFail(int fd, const void* buf, size_t n) {
  static int calls = 0;
  if (++calls % 2 == 0) {
    errno = ENOSPC;
    return -1;
  }
  return ::write(fd, buf, n > 3 ? 3 : n);
}

TEST(Tempfile, AFileThatCannotBeWrittenWholeIsRemoved) {
  folder f;
  tempfile::options opts;
  opts.write = shortThenFail;
  errno = 0;
  EXPECT_EQ(tempfile::writeTemp(f.fd.get(), "name", {"more than three bytes"}, opts), "");
  // The errno from the failed write reaches the caller unchanged, and the partial file is
  // unlinked.
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(listDir(f.dir.path()).empty());
}

TEST(Tempfile, NoFolderNoFile) {
  TempDir d;
  // openDirPath on a missing path gives a descriptor that is not open; writeTemp must return ""
  // and create nothing.
  const sys::Fd gone(sys::openDirPath((d / "missing").c_str()));
  EXPECT_EQ(tempfile::writeTemp(gone.get(), "name", {"x"}, {}), "");
  EXPECT_TRUE(listDir(d.path()).empty());
}

}  // namespace
}  // namespace quarvo
