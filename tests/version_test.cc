// The version is written once, as CMake's project version; every file that
// ships beside the program and states a version states that one.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "agents/rows.h"
#include "process.h"
#include "util/files.h"

namespace {

// The statement of the version that `file` must hold, by its kind.
std::string statementFor(const std::string& file) {
  if (file.ends_with(".js")) return "const VERSION = '" + std::string(quarvo::kVersion) + "';";
  return "\"version\": \"" + std::string(quarvo::kVersion) + "\"";
}

// The files of the package that the rows' shipped file `shipped` belongs to
// (its folder, or the folder above a hooks/ folder) that state a version:
// every one but hooks files and READMEs, repository-relative.
std::set<std::string> versionedFilesOf(std::string_view shipped) {
  std::filesystem::path folder = std::filesystem::path(shipped).parent_path();
  if (folder.filename() == "hooks") folder = folder.parent_path();
  std::set<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(testutil::sourcePath(folder.string()))) {
    if (!e.is_regular_file()) continue;
    const std::filesystem::path p = e.path();
    if (p.parent_path().filename() == "hooks" || p.extension() == ".md") continue;
    files.insert((folder / std::filesystem::relative(p, testutil::sourcePath(folder.string()))).string());
  }
  return files;
}

TEST(Version, EveryShippedFileStatesTheProgramsVersion) {
  // The packages of the files the rows ship, and the marketplace that lists
  // Claude Code's plugin, which no row installs.
  std::set<std::string> files = {".claude-plugin/marketplace.json"};
  for (const quarvo::agent& a : quarvo::agents()) {
    if (a.shipped.empty()) continue;
    const std::set<std::string> package = versionedFilesOf(a.shipped);
    EXPECT_FALSE(package.empty()) << a.shipped << ": no file of its package states a version";
    files.insert(package.begin(), package.end());
  }
  for (const std::string& file : files) {
    const std::string statement = statementFor(file);
    const std::string text = testutil::readFile(testutil::sourcePath(file));
    EXPECT_NE(text.find(statement), std::string::npos) << file << " does not state " << statement;
  }
}

}  // namespace
