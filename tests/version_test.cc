// The version is written once, as CMake's project version; every file that
// ships beside the program and states a version states that one.
#include <gtest/gtest.h>

#include <string>

#include "process.h"
#include "util/files.h"

namespace {

TEST(Version, EveryShippedFileStatesTheProgramsVersion) {
  const std::string json = "\"version\": \"" + std::string(quarvo::kVersion) + "\"";
  const struct {
    const char* file;
    std::string statement;
  } cases[] = {
      {"plugin/.claude-plugin/plugin.json", json},
      {".claude-plugin/marketplace.json", json},
      {"extensions/gemini/gemini-extension.json", json},
      {"extensions/opencode/quarvo.js", "const VERSION = '" + std::string(quarvo::kVersion) + "';"},
      {"extensions/pi/quarvo.js", "const VERSION = '" + std::string(quarvo::kVersion) + "';"},
  };
  for (const auto& c : cases) {
    const std::string text = testutil::readFile(testutil::sourcePath(c.file));
    EXPECT_NE(text.find(c.statement), std::string::npos) << c.file << " does not state " << c.statement;
  }
}

}  // namespace
