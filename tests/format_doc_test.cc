// The worked example of docs/FORMAT.md, run against the program: the event it
// shows gives exactly the line, signed text and snapshot it shows.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "util/files.h"
#include "util/programs.h"
#include "util/wire.h"

namespace {

// The fenced blocks of a Markdown text, by their info string.
std::map<std::string, std::string> blocks(const std::string& text) {
  std::map<std::string, std::string> out;
  size_t at = 0;
  while ((at = text.find("\n```", at)) != std::string::npos) {
    const size_t infoEnd = text.find('\n', at + 4);
    const std::string info = text.substr(at + 4, infoEnd - at - 4);
    const size_t end = text.find("\n```", infoEnd);
    if (end == std::string::npos) break;
    out[info] = text.substr(infoEnd + 1, end - infoEnd - 1);
    at = end + 4;
  }
  return out;
}

TEST(FormatDoc, WorkedExampleIsWhatTheProgramDoes) {
  std::map<std::string, std::string> b = blocks(testutil::readFile(testutil::sourcePath("docs/FORMAT.md")));
  for (const char* name : {"key", "event", "line", "signed", "snapshot"}) ASSERT_EQ(b.count(name), 1u) << name;

  testutil::LinkedHome linked(b["key"]);
  const std::string& state = linked.state;
  testutil::Result r = testutil::runProgram(testutil::hookCommand({"claude"}),
                                            {{"HOME", linked.home.path()}, {"TERM_PROGRAM", "Quarvo"}}, b["event"]);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, b["line"] + "\n");

  const std::string& line = b["line"];
  const size_t open = line.find("quarvo-link;") + 12, close = line.find("\\u0007");
  EXPECT_EQ(testutil::base64urlDecode(line.substr(open, close - open)), b["signed"]);
  // The code of the signed text is the HMAC of its payload text.
  const std::string& signedText = b["signed"];
  testutil::verifiedText(signedText, b["key"]);

  const std::string name = testutil::snapshotName("/work/app/a.txt");
  EXPECT_NE(signedText.find(name), std::string::npos);
  EXPECT_EQ(testutil::readFile(state + "/base/s1/" + name), b["snapshot"] + "\n");
}

}  // namespace
