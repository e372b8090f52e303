// install and uninstall on one settings file, plugin folder or extension at a
// time: a table of set-ups, each checked for what install and uninstall write
// and that everything else in the file stays as it was, in its order.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "install/hook_files.h"
#include "install/hooks_block.h"
#include "install/install.h"
#include "install/json_text.h"
#include "install/text_diff.h"
#include "agents/rows.h"
#include "util/fakes.h"
#include "util/files.h"
#include "util/programs.h"

using quarvo::orderedJson;
using testutil::TempDir;

namespace {

// Outcome of one installCommand call: exit status and the text written to out and err.
struct run {
  int status;
  std::string out, err;
};

// Copilot CLI's row: the settings route the table below writes.
const quarvo::agent& copilot() { return *quarvo::findAgent("copilot"); }

// The command install registers for Copilot CLI.
const std::string kOurs = quarvo::hookCommandLine("copilot");

// `text` with every "OURS" made that command.
std::string withOurs(std::string text) {
  // After each replacement the search moves past the inserted command, so any "OURS" inside the
  // command itself is not replaced again.
  for (size_t at = 0; (at = text.find("OURS", at)) != std::string::npos; at += kOurs.size()) text.replace(at, 4, kOurs);
  return text;
}

// Each test gets a fresh temporary home; `settings` is Copilot CLI's default file under it.
class Install : public ::testing::Test {
 protected:
  TempDir home;
  testutil::fakeEnv e;
  // Declared after `home`, so `home` is already built when this initializer runs; moving the
  // member above it would read an unbuilt object.
  std::string settings = home / ".copilot/settings.json";

  // PATH names home/bin, which is empty unless a test puts a program there. That way an install
  // with no agent named finds only the agents a test provides.
  void SetUp() override { e.vars = {{"HOME", home.path()}, {"PATH", home / "bin"}}; }

  // Runs the command in-process, with the fake environment and memory sinks standing in for the
  // real ones.
  run cmd(std::vector<std::string_view> args) {
    testutil::memSink out, err;
    int status = quarvo::installCommand(args, out, err, e, home.path());
    return {status, out.out, err.out};
  }

  // parseJsonText returns false on success, so a true result records a failure naming the text.
  static orderedJson parse(const std::string& text) {
    orderedJson doc;
    EXPECT_FALSE(quarvo::parseJsonText(text, doc)) << text;
    return doc;
  }

  // Checks that `text` registers Copilot CLI exactly once on each of its
  // events, with the matcher on the tool events.
  static void registeredOnce(const std::string& text) {
    // Only entries whose command equals today's command line exactly are counted. An older form
    // left behind therefore shows up as a count of 0, and a duplicate as 2.
    const orderedJson doc = parse(text);
    for (std::string_view name : copilot().events) {
      const std::string event(name);
      int ours = 0;
      for (const orderedJson& g : doc["hooks"][event]) {
        for (const orderedJson& h : g["hooks"]) {
          if (h.value("command", "") != kOurs) continue;
          ++ours;
          EXPECT_EQ(h.value("type", ""), "command");
          // Tool events must sit in a group carrying the row's matcher; other events' groups must
          // have no matcher at all.
          const bool tool = std::find(copilot().toolEvents.begin(), copilot().toolEvents.end(), name) !=
                            copilot().toolEvents.end();
          if (tool) {
            EXPECT_EQ(g.value("matcher", ""), copilot().matcher) << event;
          } else {
            EXPECT_FALSE(g.contains("matcher")) << event;
          }
        }
      }
      EXPECT_EQ(ours, 1) << event << " in " << text;
    }
  }

  // `text` with our hooks taken out, as a document.
  static orderedJson withoutOurs(const std::string& text) {
    // removeHooks, too, returns false on success; the counts it fills in go unused here.
    orderedJson doc = parse(text);
    quarvo::hookCount c;
    EXPECT_FALSE(quarvo::removeHooks(doc, "copilot", c));
    return doc;
  }
};

// Other tools' hooks on the same events, members before and after.
const char kOthers[] = R"({
  "model": "x",
  "hooks": {
    "Stop": [{"hooks": [{"type": "command", "command": "notify-send done"}]}],
    "PreToolUse": [{"matcher": "Bash", "hooks": [{"type": "command", "command": "guard"}]}],
    "Custom": []
  },
  "trailing": {"b": 2, "a": [1, 2.5, "é"]}
}
)";

// For each set-up: a fresh .copilot folder, the starting text written with mode 0640, then
// install, a second install, and uninstall, each checked.
TEST_F(Install, SettingsFileSetUps) {
  struct setUp {
    const char* name;
    std::optional<std::string> text;  // nothing: no file
    // What the file holds besides our hooks after install, as JSON (the
    // original when empty).
    std::string rest;
  };
  // Three older forms of ours that must be recognised and replaced: an absolute path, a quoted
  // path with extra spaces, and the bare name, two of them under matchers that are not ours. Only
  // "a" and "z" remain once ours is taken out.
  const std::string older = R"({"a": 1, "hooks": {"Stop": [{"matcher": "x", "hooks": [{"type": "command", "command": "/usr/local/bin/quarvo-hook copilot"}]}],
    "PreToolUse": [{"matcher": "Edit", "hooks": [{"type": "command", "command": "'/opt/q dir/quarvo-hook'  copilot "}]},
                   {"hooks": [{"type": "command", "command": "quarvo-hook copilot"}]}]}, "z": 0})";
  // An empty `rest` means the remainder must equal the starting text itself; kOthers uses this,
  // since its hooks stay.
  const setUp cases[] = {
      {"no file", std::nullopt, "{}"},
      {"empty file", "", "{}"},
      {"blank file", " \n", "{}"},
      {"{}", "{}", "{}"},
      {"other tools' hooks, members before and after", kOthers, ""},
      {"ours already there", "", "{}"},  // filled below from an install
      {"an older form of ours", older, R"({"a": 1, "z": 0})"},
  };
  for (const setUp& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::removeTree(home / ".copilot");
    std::optional<std::string> before = c.text;
    // This row's starting text comes from a real install; the folder is then removed so the common
    // set-up below writes it again with mode 0640.
    if (std::string(c.name) == "ours already there") {
      ASSERT_EQ(cmd({"install", "copilot"}).status, 0);
      before = testutil::readFile(settings);
      testutil::removeTree(home / ".copilot");
    }
    if (before) {
      // The file is written with 0640 so the mode check after install can tell a kept mode from a
      // default one.
      ASSERT_EQ(mkdir((home / ".copilot").c_str(), 0700), 0);
      testutil::writeFile(settings, *before, 0640);
    }

    run r = cmd({"install", "copilot"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string after = testutil::readFile(settings);
    registeredOnce(after);
    // Everything in the file besides ours must match the expected remainder.
    const std::string rest = c.rest.empty() ? *before : c.rest;
    EXPECT_EQ(withoutOurs(after), parse(rest)) << after;
    if (std::string(c.name) == "ours already there") {
      EXPECT_EQ(r.out, "Copilot CLI: already in place in " + settings + "\n");
      // Already in place means byte for byte the same, not just the same document.
      EXPECT_EQ(after, *before);
    } else {
      EXPECT_NE(r.out.find("Copilot CLI: "), std::string::npos);
    }
    if (before) {
      struct stat st;
      ASSERT_EQ(stat(settings.c_str(), &st), 0);
      // The file's permission bits must survive the rewrite.
      EXPECT_EQ(st.st_mode & 07777, 0640u);
      if (after != *before) {
        // A backup is made only when install changed the file, and it holds the text from before.
        EXPECT_EQ(testutil::readFile(settings + ".quarvo-backup"), *before);
      }
    }

    // Twice is once.
    r = cmd({"install", "copilot"});
    EXPECT_EQ(r.status, 0);
    // A second install leaves the text byte for byte as the first left it.
    EXPECT_EQ(testutil::readFile(settings), after);

    r = cmd({"uninstall", "copilot"});
    ASSERT_EQ(r.status, 0) << r.err;
    if (!before) {
      // With no file at the start, uninstall removes the file install created.
      EXPECT_FALSE(testutil::exists(settings)) << "a file install made, left empty, goes";
    } else if (!testutil::exists(settings)) {
      // Only a file that held nothing but ours, and that install did not
      // back up, goes.
      EXPECT_EQ(withoutOurs(*before), orderedJson::object());
      EXPECT_FALSE(testutil::exists(settings + ".quarvo-backup"));
    } else {
      // Otherwise uninstall leaves the starting document minus our entries.
      EXPECT_EQ(parse(testutil::readFile(settings)), withoutOurs(*before));
    }
    // Nothing left behind under a temporary name.
    for (const std::string& n : testutil::listDir(home / ".copilot")) {
      // Only the file and its backup may remain, so no temporary file from a write may be left in
      // the folder.
      EXPECT_TRUE(n == "settings.json" || n == "settings.json.quarvo-backup") << n;
    }
  }
}

// Install refuses every row with status 1, and the file stays as it is. Uninstall fails exactly in
// the rows whose text contains "quarvo-hook copilot"; in the others it has nothing to take out and
// succeeds.
TEST_F(Install, FilesItCannotKeepAreLeftAsTheyAre) {
  struct setUp {
    const char* name;
    std::string text;
    int mode;
    std::string said;     // in the error
    bool uninstallFails;  // uninstall, too, has something of ours to take out and cannot
  };
  const std::string ours = R"({"hooks": {"Stop": [{"hooks": [{"type": "command", "command": "quarvo-hook copilot"}]}]}})";
  const setUp cases[] = {
      {"comments", "{\n  \"a\": 1,\n  // a note\n  \"b\": 2\n}\n", 0600, settings + ":3: a comment", false},
      {"comments, ours among them", "// mine\n" + ours, 0600, settings + ":1: a comment", true},
      {"block comment", "{\"s\": \"// not one\",\n/* one */ \"b\": 2}", 0600, settings + ":2: a comment", false},
      {"invalid JSON", "{\n  \"a\": \"quarvo-hook copilot\",\n  \"b\": ,\n}\n", 0600, settings + ":3: ", true},
      {"not an object", "[1, 2]", 0600, "the file is not a JSON object", false},
      {"hooks not an object", "{\"hooks\": [\"quarvo-hook copilot\"]}", 0600, "\"hooks\" is not an object", true},
      {"an event not a list", "{\"hooks\": {\"Stop\": {}}}", 0600, "\"hooks\".\"Stop\" is not a list", false},
      {"read-only", "{\"a\": 1}", 0444, "is read-only (mode 0444)", false},
      {"read-only, ours in it", ours, 0444, "is read-only (mode 0444)", true},
  };
  for (const setUp& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::removeTree(home / ".copilot");
    ASSERT_EQ(mkdir((home / ".copilot").c_str(), 0700), 0);
    // The row's mode is used, so the 0444 rows leave the file read-only.
    testutil::writeFile(settings, c.text, c.mode);
    for (const char* verb : {"install", "uninstall"}) {
      SCOPED_TRACE(verb);
      run r = cmd({verb, "copilot"});
      if (std::string(verb) == "install" || c.uninstallFails) {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("left as it is"), std::string::npos) << r.err;
        // A refusal still prints a line for the agent, saying that nothing changed.
        EXPECT_EQ(r.out, "Copilot CLI: nothing changed\n");
      } else {
        // Nothing of ours to take out, so nothing to write and nothing in the way.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Copilot CLI: nothing registered\n");
      }
      // The text is unchanged, and no backup or temporary file is left beside it.
      EXPECT_EQ(testutil::readFile(settings), c.text);
      EXPECT_EQ(testutil::listDir(home / ".copilot"), std::vector<std::string>{"settings.json"});
    }
  }
}

TEST_F(Install, UninstallPassesOverFilesThatHoldNothingOfOurs) {
  // Comments in a file that never names the program: nothing of ours to
  // take out, so no reason to stop; one that does name it is reported.
  TempDir project;
  ASSERT_EQ(mkdir((project / ".github").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((project / ".github/hooks").c_str(), 0700), 0);
  // A file with a comment that never names the program.
  const std::string theirs = "{\n  // lint on save\n  \"hooks\": {}\n}\n";
  testutil::writeFile(project / ".github/hooks/lint.json", theirs);
  // A project install writes its own file, .github/hooks/quarvo.json, beside the user's.
  ASSERT_EQ(cmd({"install", "--project", project.path(), "copilot"}).status, 0);
  run r = cmd({"uninstall", "--project", project.path(), "copilot"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(testutil::exists(project / ".github/hooks/quarvo.json"));
  // The other file is neither rewritten nor refused.
  EXPECT_EQ(testutil::readFile(project / ".github/hooks/lint.json"), theirs);

  testutil::writeFile(project / ".github/hooks/mine.json",
                      "{\"hooks\": {\"Stop\": [{\"hooks\": [{\"command\": \"quarvo-hook copilot\"}]}]}} // mine\n");
  r = cmd({"uninstall", "--project", project.path(), "copilot"});
  // One file that cannot be changed makes the whole uninstall fail with status 1.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(project / ".github/hooks/mine.json:1: a comment"), std::string::npos) << r.err;
}

// Ours is taken out of a group it shared and put in a group of its own, placed after that group.
// An existing group of ours gets the row's matcher and keeps its timeout, and duplicates on an
// event become one entry.
TEST_F(Install, OlderFormIsUpdatedInPlace) {
  ASSERT_EQ(mkdir((home / ".copilot").c_str(), 0700), 0);
  // Ours sharing a group with another tool's hook under a matcher that is not
  // ours; ours by a path with a matcher of its own; ours twice.
  testutil::writeFile(settings, R"({"hooks": {
    "PreToolUse": [{"matcher": "Bash", "hooks": [{"type": "command", "command": "guard"},
                                                 {"type": "command", "command": "quarvo-hook copilot"}]},
                   {"matcher": "Read", "hooks": [{"type": "command", "command": "after"}]}],
    "PostToolUse": [{"matcher": "Edit", "hooks": [{"type": "command", "command": "/usr/bin/quarvo-hook copilot", "timeout": 5}]}],
    "Stop": [{"hooks": [{"type": "command", "command": "quarvo-hook copilot"}]},
             {"hooks": [{"type": "command", "command": "quarvo-hook copilot"}]}]
  }})");
  run r = cmd({"install", "copilot"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string after = testutil::readFile(settings);
  registeredOnce(after);
  const orderedJson doc = parse(after);
  // "Edit|Write" is Copilot CLI's matcher, written out here.
  EXPECT_EQ(doc["hooks"]["PreToolUse"], parse(withOurs(R"([
    {"matcher": "Bash", "hooks": [{"type": "command", "command": "guard"}]},
    {"matcher": "Edit|Write", "hooks": [{"type": "command", "command": "OURS"}]},
    {"matcher": "Read", "hooks": [{"type": "command", "command": "after"}]}])")));
  EXPECT_EQ(doc["hooks"]["PostToolUse"], parse(withOurs(R"([
    {"matcher": "Edit|Write", "hooks": [{"type": "command", "command": "OURS", "timeout": 5}]}])")));
  EXPECT_EQ(doc["hooks"]["Stop"].size(), 1u);
  EXPECT_NE(r.out.find("brought up to date"), std::string::npos) << r.out;
}

// Letta Code's entries carry "quiet": true (its UI prints every hook run
// otherwise): written with each new entry, and put back on one of ours that
// lacks it or has it off; another tool's entry on the same event untouched.
TEST_F(Install, EntryMembersOfTheRowAreWrittenAndKept) {
  // Set-up: Stop has an older form of ours with a timeout, and SessionEnd has today's form with
  // quiet off, beside another tool's hook.
  const std::string letta = home / ".letta/settings.json";
  const std::string ours = quarvo::hookCommandLine("letta");
  ASSERT_EQ(mkdir((home / ".letta").c_str(), 0700), 0);
  testutil::writeFile(letta, R"({"hooks": {
    "Stop": [{"hooks": [{"type": "command", "command": "quarvo-hook letta", "timeout": 5}]}],
    "SessionEnd": [{"hooks": [{"type": "command", "command": ")" + ours + R"(", "quiet": false},
                              {"type": "command", "command": "notify-send bye"}]}]
  }})");
  run r = cmd({"install", "letta"});
  ASSERT_EQ(r.status, 0) << r.err;
  const orderedJson doc = parse(testutil::readFile(letta));
  for (std::string_view name : quarvo::findAgent("letta")->events) {
    // Ours is expected as the first entry of the first group on every event.
    const orderedJson& hook = doc["hooks"][std::string(name)][0]["hooks"][0];
    EXPECT_EQ(hook.value("command", ""), ours) << name;
    EXPECT_EQ(hook.value("quiet", orderedJson()), orderedJson(true)) << name;
  }
  EXPECT_EQ(doc["hooks"]["Stop"][0]["hooks"][0].value("timeout", 0), 5) << "a member of the user's kept";
  EXPECT_EQ(doc["hooks"]["SessionEnd"][0]["hooks"][1], parse(R"({"type": "command", "command": "notify-send bye"})"));
  // The Stop and SessionEnd entries were rewritten, hence 2.
  EXPECT_NE(r.out.find("2 entries brought up to date"), std::string::npos) << r.out;
  // Once in place, a second install changes nothing; uninstall takes ours out whole.
  EXPECT_NE(cmd({"install", "letta"}).out.find("already in place"), std::string::npos);
  ASSERT_EQ(cmd({"uninstall", "letta"}).status, 0);
  // After uninstall, Stop is gone altogether because its only group held ours, and SessionEnd
  // keeps the other tool's hook.
  EXPECT_EQ(parse(testutil::readFile(letta)),
            parse(R"({"hooks": {"SessionEnd": [{"hooks": [{"type": "command", "command": "notify-send bye"}]}]}})"));
}

TEST_F(Install, UninstallTakesOutTodaysAndTheOlderForm) {
  ASSERT_EQ(mkdir((home / ".copilot").c_str(), 0700), 0);
  // Today's form, the bare name and an absolute path to the program must all count as ours.
  testutil::writeFile(settings, withOurs(R"({"hooks": {
    "SessionStart": [{"hooks": [{"type": "command", "command": "OURS"}]}],
    "Stop": [{"hooks": [{"type": "command", "command": "quarvo-hook copilot"},
                        {"type": "command", "command": "notify-send done"}]}],
    "SessionEnd": [{"hooks": [{"type": "command", "command": "/usr/bin/quarvo-hook copilot"}]}]
  }, "model": "x"})"));
  run r = cmd({"uninstall", "copilot"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Events left empty are removed; Stop keeps notify-send, and the unrelated "model" member stays.
  EXPECT_EQ(parse(testutil::readFile(settings)),
            parse(R"({"hooks": {"Stop": [{"hooks": [{"type": "command", "command": "notify-send done"}]}]}, "model": "x"})"));
}

TEST_F(Install, LinkedFileIsWrittenThroughToItsTarget) {
  ASSERT_EQ(mkdir((home / ".copilot").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((home / "dotfiles").c_str(), 0700), 0);
  testutil::writeFile(home / "dotfiles/copilot.json", "{\"a\": 1}\n");
  // A relative link, resolved from the link's own folder into home/dotfiles.
  ASSERT_EQ(symlink("../dotfiles/copilot.json", settings.c_str()), 0);
  run r = cmd({"install", "copilot"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("a symbolic link: written through to " + home / "dotfiles/copilot.json"), std::string::npos) << r.out;
  struct stat st;
  ASSERT_EQ(lstat(settings.c_str(), &st), 0);
  // The link itself stays a link; only its target is rewritten.
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  registeredOnce(testutil::readFile(home / "dotfiles/copilot.json"));
  // The backup sits beside the target, not beside the link.
  EXPECT_EQ(testutil::readFile(home / "dotfiles/copilot.json.quarvo-backup"), "{\"a\": 1}\n");
  ASSERT_EQ(cmd({"uninstall", "copilot"}).status, 0);
  EXPECT_EQ(parse(testutil::readFile(settings)), parse("{\"a\": 1}"));

  // A link to nothing is refused.
  ASSERT_EQ(unlink(settings.c_str()), 0);
  // A link whose target does not exist is refused, and install does not create the target.
  ASSERT_EQ(symlink("../dotfiles/gone.json", settings.c_str()), 0);
  r = cmd({"install", "copilot"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("a symbolic link to nothing there"), std::string::npos) << r.err;
  EXPECT_FALSE(testutil::exists(home / "dotfiles/gone.json"));
}

TEST_F(Install, MissingFoldersAreMadeAndCopilotHomeIsFollowed) {
  // COPILOT_HOME takes the place of ~/.copilot, and the missing folders on that path are created.
  e.vars["COPILOT_HOME"] = home / "elsewhere/copilot";
  run r = cmd({"install", "copilot"});
  ASSERT_EQ(r.status, 0) << r.err;
  registeredOnce(testutil::readFile(home / "elsewhere/copilot/settings.json"));
  EXPECT_FALSE(testutil::exists(settings));
}

// Install, uninstall, then install again: the backup must still hold the text from before the
// first install.
TEST_F(Install, BackupIsKeptOnceAndNeverOverwritten) {
  ASSERT_EQ(mkdir((home / ".copilot").c_str(), 0700), 0);
  testutil::writeFile(settings, "{\"first\": true}");
  ASSERT_EQ(cmd({"install", "copilot"}).status, 0);
  ASSERT_EQ(cmd({"uninstall", "copilot"}).status, 0);
  ASSERT_EQ(cmd({"install", "copilot"}).status, 0);
  EXPECT_EQ(testutil::readFile(settings + ".quarvo-backup"), "{\"first\": true}");
}

// A dry run covers both a settings file and a plugin folder.
TEST_F(Install, DryRunWritesNothingAndShowsTheDiff) {
  ASSERT_EQ(mkdir((home / ".copilot").c_str(), 0700), 0);
  testutil::writeFile(settings, kOthers);
  run r = cmd({"install", "--dry-run", "copilot", "opencode"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testutil::readFile(settings), kOthers);
  EXPECT_EQ(testutil::listDir(home / ".copilot"), std::vector<std::string>{"settings.json"});
  // No folder is created for opencode in a dry run.
  EXPECT_FALSE(testutil::exists(home / ".config"));
  // A line saying what would be done, followed by a unified diff of the settings file against
  // itself.
  EXPECT_NE(r.out.find("Copilot CLI: would add to " + settings + " (8 events)\n--- " + settings + "\n+++ " + settings + "\n@@ "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("+            \"command\": \"" + kOurs + "\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("opencode: would install " + home / ".config/opencode/plugin/quarvo.js"), std::string::npos);
  // A new file is shown as a diff from /dev/null.
  EXPECT_NE(r.out.find("--- /dev/null\n+++ " + home / ".config/opencode/plugin/quarvo.js"), std::string::npos);

  ASSERT_EQ(cmd({"install", "copilot", "opencode"}).status, 0);
  const std::string installed = testutil::readFile(settings);
  // "-n" with no agent named reports what would be removed for the agents installed, and changes
  // nothing.
  r = cmd({"uninstall", "-n"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testutil::readFile(settings), installed);
  EXPECT_TRUE(testutil::exists(home / ".config/opencode/plugin/quarvo.js"));
  EXPECT_NE(r.out.find("opencode: would remove " + home / ".config/opencode/plugin/quarvo.js"), std::string::npos) << r.out;
}

TEST_F(Install, PluginFolder) {
  const std::string dir = home / ".config/opencode/plugin";
  const std::string ours = testutil::readFile(testutil::sourcePath("extensions/opencode/quarvo.js"));
  // The installed file carries a VERSION string, which install reads to report and compare
  // versions.
  ASSERT_NE(ours.find("VERSION = '"), std::string::npos);

  run r = cmd({"install", "opencode"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testutil::readFile(dir + "/quarvo.js"), ours) << "the file carried is the repository's";
  EXPECT_NE(r.out.find("installed " + dir + "/quarvo.js (version "), std::string::npos) << r.out;

  // An older version is replaced; other plugins stay.
  std::string old = ours;
  // Overwrites the five characters after the marker, so the file reads as version 0.0.1.
  old.replace(old.find("VERSION = '") + 11, 5, "0.0.1");
  testutil::writeFile(dir + "/quarvo.js", old);
  testutil::writeFile(dir + "/other.js", "export default {}\n");
  r = cmd({"install", "opencode"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("replaced " + dir + "/quarvo.js (version 0.0.1 with "), std::string::npos) << r.out;
  EXPECT_EQ(testutil::readFile(dir + "/quarvo.js"), ours);
  // rfind with position 0 tests that the output starts with this text.
  EXPECT_EQ(cmd({"install", "opencode"}).out.rfind("opencode: already in place: " + dir + "/quarvo.js (version ", 0), 0u);

  // Uninstall removes ours alone, and the plugin list's entry naming it.
  testutil::writeFile(home / ".config/opencode/opencode.json",
                      "{\"plugin\": [\"other\", \"/src/quarvo-hook/extensions/opencode/quarvo.js\"], \"model\": \"m\"}");
  r = cmd({"uninstall", "opencode"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(testutil::exists(dir + "/quarvo.js"));
  EXPECT_EQ(testutil::readFile(dir + "/other.js"), "export default {}\n");
  EXPECT_EQ(parse(testutil::readFile(home / ".config/opencode/opencode.json")), parse("{\"plugin\": [\"other\"], \"model\": \"m\"}"));

  // A file of our name that is not ours is neither replaced nor removed.
  testutil::writeFile(dir + "/quarvo.js", "// someone else's\n");
  r = cmd({"install", "opencode"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(dir + "/quarvo.js is not quarvo-hook's"), std::string::npos) << r.err;
  EXPECT_EQ(cmd({"uninstall", "opencode"}).status, 0);
  EXPECT_EQ(testutil::readFile(dir + "/quarvo.js"), "// someone else's\n");
}

TEST_F(Install, GeminiExtension) {
  const std::string dir = home / ".gemini/extensions/quarvo-hook";
  run r = cmd({"install", "--extension", "gemini"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The extension files are copied byte for byte from extensions/gemini in the source tree.
  EXPECT_EQ(testutil::readFile(dir + "/hooks/hooks.json"),
            testutil::readFile(testutil::sourcePath("extensions/gemini/hooks/hooks.json")));
  EXPECT_EQ(testutil::readFile(dir + "/gemini-extension.json"),
            testutil::readFile(testutil::sourcePath("extensions/gemini/gemini-extension.json")));
  // Installing as an extension writes nothing to settings.json.
  EXPECT_FALSE(testutil::exists(home / ".gemini/settings.json"));
  // Once there, the extension is the route install keeps to.
  r = cmd({"install", "gemini"});
  // The whole output up to " (version" must match; the version text after it is taken from the
  // output itself.
  EXPECT_EQ(r.out, "Gemini CLI: already in place: " + dir + r.out.substr(r.out.find(" (version")));
  EXPECT_FALSE(testutil::exists(home / ".gemini/settings.json"));
  r = cmd({"uninstall", "gemini"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(testutil::exists(dir));
  // The folders install made, left empty, go too; one that holds more stays.
  EXPECT_FALSE(testutil::exists(home / ".gemini")) << r.out;
  // Empty folders are removed deepest first and named in that order.
  EXPECT_NE(r.out.find("removed the empty folders " + home / ".gemini/extensions; " + home / ".gemini"),
            std::string::npos)
      << r.out;
  ASSERT_EQ(cmd({"install", "--extension", "gemini"}).status, 0);
  // A file of the user's keeps .gemini in place, while the empty extensions folder still goes.
  testutil::writeFile(home / ".gemini/trustedFolders.json", "{}");
  r = cmd({"uninstall", "gemini"});
  EXPECT_FALSE(testutil::exists(home / ".gemini/extensions"));
  EXPECT_TRUE(testutil::exists(home / ".gemini/trustedFolders.json"));
}

TEST_F(Install, GeminiTwoRoutesAndALinkedExtension) {
  // Registered in settings.json and by the extension: install keeps to the
  // first and says that the other runs every event again.
  ASSERT_EQ(cmd({"install", "gemini"}).status, 0);
  ASSERT_EQ(cmd({"install", "--extension", "gemini"}).status, 0);
  run r = cmd({"install", "gemini"});
  EXPECT_EQ(r.status, 0);
  // Install keeps to the settings route and warns that the extension runs each event a second
  // time.
  EXPECT_NE(r.out.find("already in place in " + home / ".gemini/settings.json" + "; also registered in " +
                       home / ".gemini/extensions/quarvo-hook: every event runs the hook twice"),
            std::string::npos)
      << r.out;
  ASSERT_EQ(cmd({"uninstall", "gemini"}).status, 0);
  EXPECT_FALSE(testutil::exists(home / ".gemini/extensions/quarvo-hook"));

  // A linked extension: the folder holds Gemini CLI's record naming the source.
  const std::string dir = home / ".gemini/extensions/quarvo-hook";
  // The result is not checked, since .gemini may already be there.
  mkdir((home / ".gemini").c_str(), 0700);
  ASSERT_EQ(mkdir((home / ".gemini/extensions").c_str(), 0700) == 0 || errno == EEXIST, true);
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  // Gemini CLI's record of a linked extension, with its source set to the repository's extension
  // folder; uninstall must remove such a folder too.
  testutil::writeFile(dir + "/.gemini-extension-install.json",
                      "{\"source\": \"" + testutil::sourcePath("extensions/gemini") + "\", \"type\": \"link\"}");
  r = cmd({"uninstall", "gemini"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Gemini CLI: removed the extension " + dir + "; removed the empty folders " +
                       home / ".gemini/extensions; " + home / ".gemini\n");
  EXPECT_FALSE(testutil::exists(dir));
}

TEST_F(Install, ClaudePluginEnabledAddsNoSettingsEntries) {
  ASSERT_EQ(mkdir((home / ".claude").c_str(), 0700), 0);
  // The plugin enabled in settings already registers the hook.
  const std::string text = "{\"enabledPlugins\": {\"quarvo-hook@quarvo\": true}}";
  testutil::writeFile(home / ".claude/settings.json", text);
  run r = cmd({"install", "claude"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("registered by the plugin quarvo-hook@quarvo (enabled in " + home / ".claude/settings.json"),
            std::string::npos)
      << r.out;
  // Install writes no entries of its own.
  EXPECT_EQ(testutil::readFile(home / ".claude/settings.json"), text);
  r = cmd({"uninstall", "claude"});
  EXPECT_NE(r.out.find("the plugin quarvo-hook@quarvo stays enabled"), std::string::npos) << r.out;
  // Uninstall does not disable the plugin.
  EXPECT_EQ(testutil::readFile(home / ".claude/settings.json"), text);
}

TEST_F(Install, ProjectAndAgentChoice) {
  TempDir project;
  // In a project, Copilot CLI writes .github/hooks/quarvo.json and Claude Code writes
  // .claude/settings.json; nothing goes under the home folder.
  run r = cmd({"install", "--project", project.path(), "copilot", "claude"});
  ASSERT_EQ(r.status, 0) << r.err;
  registeredOnce(testutil::readFile(project / ".github/hooks/quarvo.json"));
  EXPECT_TRUE(testutil::exists(project / ".claude/settings.json"));
  EXPECT_FALSE(testutil::exists(home / ".copilot"));
  r = cmd({"install", "--project", project.path(), "opencode"});
  EXPECT_TRUE(testutil::exists(project / ".opencode/plugin/quarvo.js"));
  // With no agent named, uninstall takes out every route found in the project.
  r = cmd({"uninstall", "--project", project.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(testutil::exists(project / ".github/hooks/quarvo.json"));
  EXPECT_FALSE(testutil::exists(project / ".claude/settings.json"));
  EXPECT_FALSE(testutil::exists(project / ".opencode/plugin/quarvo.js"));

  // With no agent named: those whose program is on PATH.
  ASSERT_EQ(mkdir((home / "bin").c_str(), 0700), 0);
  // A copilot program on PATH is the only agent found, so install with no names registers only
  // Copilot CLI.
  testutil::writeFile(home / "bin/copilot", "#!/bin/sh\n", 0700);
  r = cmd({"install"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Copilot CLI: added to " + settings + " (8 events)\n");

  // Unknown names and unknown flags fail with status 1, and so does a missing HOME.
  r = cmd({"install", "nosuch"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no agent named \"nosuch\""), std::string::npos);
  EXPECT_EQ(cmd({"install", "--bogus"}).status, 1);
  e.vars.erase("HOME");
  EXPECT_EQ(cmd({"install", "copilot"}).status, 1);
}

// Cline CLI's hook files: one executable per event, ours by its content.
TEST_F(Install, HookFiles) {
  const quarvo::agent& cline = *quarvo::findAgent("cline");
  const std::string dir = home / ".cline/hooks";
  // Text of one of our hook files: the shell line, then our command line.
  const std::string ours = "#!/bin/sh\n" + quarvo::hookCommandLine("cline") + "\n";
  // Permission bits of a path, or -1 when it cannot be stat'ed.
  const auto mode = [](const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
  };
  // A fixed umask makes the expected 0755 hold whatever the environment's umask is.
  const mode_t mask = umask(022);

  run r = cmd({"install", "cline"});
  ASSERT_EQ(r.status, 0) << r.err;
  // One file is written for each of the five events.
  EXPECT_EQ(r.out, "Cline CLI: wrote TaskStart, TaskComplete, SessionShutdown, PreToolUse, PostToolUse in " + dir + "\n");
  for (std::string_view event : cline.events) {
    EXPECT_EQ(testutil::readFile(dir + "/" + std::string(event)), ours) << event;
    EXPECT_EQ(mode(dir + "/" + std::string(event)), 0755) << event;
  }
  r = cmd({"install", "cline"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Cline CLI: already in place in " + dir + "\n");

  // Ours in another form or not executable is brought up to date; another
  // tool's file, a folder and a FIFO of an event's name are left, and said.
  testutil::writeFile(dir + "/TaskStart", "#!/bin/sh\n\nquarvo-hook cline\n");
  ASSERT_EQ(chmod((dir + "/TaskStart").c_str(), 0600), 0);
  // PreToolUse holds ours but without execute permission.
  ASSERT_EQ(chmod((dir + "/PreToolUse").c_str(), 0644), 0);
  // Set-ups that must not be touched: another tool's script, then a FIFO and a folder under
  // events' names.
  testutil::writeFile(dir + "/TaskComplete", "#!/bin/sh\nnotify-send done\n", 0700);
  ASSERT_EQ(unlink((dir + "/SessionShutdown").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/SessionShutdown").c_str(), 0600), 0);
  ASSERT_EQ(unlink((dir + "/PostToolUse").c_str()), 0);
  ASSERT_EQ(mkdir((dir + "/PostToolUse").c_str(), 0700), 0);
  r = cmd({"install", "cline"});
  // The other events are still written even though some could not be.
  EXPECT_EQ(r.status, 1) << "an event it could not register is an error";
  EXPECT_EQ(r.out, "Cline CLI: wrote TaskStart, PreToolUse in " + dir + "\n");
  EXPECT_NE(r.err.find("could not register TaskComplete: " + dir + "/TaskComplete is another tool's hook file"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("could not register SessionShutdown: " + dir + "/SessionShutdown is not a regular file"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("could not register PostToolUse: "), std::string::npos) << r.err;
  EXPECT_EQ(testutil::readFile(dir + "/TaskStart"), ours);
  // Execute is added where read is set: 0600 becomes 0700, and 0644 becomes 0755.
  EXPECT_EQ(mode(dir + "/TaskStart"), 0700);
  EXPECT_EQ(mode(dir + "/PreToolUse"), 0755);
  EXPECT_EQ(testutil::readFile(dir + "/TaskComplete"), "#!/bin/sh\nnotify-send done\n");
  r = cmd({"install", "--dry-run", "cline"});
  EXPECT_EQ(r.status, 1);
  // A dry run still fails, because the blocked events remain.
  EXPECT_EQ(r.out, "Cline CLI: nothing else to write in " + dir + "\n");

  // Uninstall takes out ours (and the copies install kept of them) alone.
  ASSERT_TRUE(testutil::exists(dir + "/TaskStart.quarvo-backup"));
  r = cmd({"uninstall", "cline"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* gone : {"TaskStart", "TaskStart.quarvo-backup", "PreToolUse", "PreToolUse.quarvo-backup"})
    EXPECT_FALSE(testutil::exists(dir + "/" + gone)) << gone;
  EXPECT_EQ(testutil::readFile(dir + "/TaskComplete"), "#!/bin/sh\nnotify-send done\n");
  EXPECT_TRUE(testutil::exists(dir + "/PostToolUse"));
  EXPECT_TRUE(testutil::exists(dir + "/SessionShutdown"));
  EXPECT_EQ(cmd({"uninstall", "cline"}).out, "Cline CLI: nothing registered\n");

  // A folder it made and left empty goes; CLINE_DIR names ~/.cline; a
  // project's files go where they already are, else in .clinerules/hooks.
  e.vars["CLINE_DIR"] = home / "elsewhere";
  ASSERT_EQ(cmd({"install", "cline"}).status, 0);
  EXPECT_EQ(testutil::readFile(home / "elsewhere/hooks/PreToolUse"), ours);
  r = cmd({"uninstall", "cline"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The folder install created is removed once empty.
  EXPECT_FALSE(testutil::exists(home / "elsewhere")) << r.out;
  TempDir project;
  ASSERT_EQ(mkdir((project / ".cline").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((project / ".cline/hooks").c_str(), 0700), 0);
  testutil::writeFile(project / ".cline/hooks/TaskStart", ours, 0755);
  // An existing .cline/hooks in the project is used, and .clinerules is not created.
  ASSERT_EQ(cmd({"install", "--project", project.path(), "cline"}).status, 0);
  EXPECT_TRUE(testutil::exists(project / ".cline/hooks/PostToolUse"));
  EXPECT_FALSE(testutil::exists(project / ".clinerules"));
  ASSERT_EQ(cmd({"uninstall", "--project", project.path(), "cline"}).status, 0);
  EXPECT_FALSE(testutil::exists(project / ".cline"));
  // Once .cline is gone, a project install writes to .clinerules/hooks instead.
  ASSERT_EQ(cmd({"install", "--project", project.path(), "cline"}).status, 0);
  EXPECT_TRUE(testutil::exists(project / ".clinerules/hooks/TaskStart"));
  umask(mask);
}

// A file is ours only with #!/bin/sh as its first line and one command line of ours. CRLF line
// ends and trailing blank lines are allowed; another shell, no shell line, extra or repeated
// commands, or a commented-out command are not ours.
TEST(HookFiles, WhatIsOurs) {
  const std::string line = quarvo::hookCommandLine("cline");
  const struct {
    std::string text;
    bool ours;
  } cases[] = {
      {quarvo::hookFileText("cline"), true},
      {"#!/bin/sh\n" + line, true},
      {"#!/bin/sh\r\n" + line + "\r\n\n", true},
      {"#!/bin/sh\nquarvo-hook cline\n", true},
      {"#!/bin/sh\n/usr/bin/quarvo-hook cline\n", true},
      {"#!/bin/sh\n" + quarvo::hookCommandLine("claude") + "\n", false},
      {"#!/bin/bash\n" + line + "\n", false},
      {line + "\n", false},
      {"#!/bin/sh\n", false},
      {"#!/bin/sh\n" + line + "\nrm -rf ~\n", false},
      {"#!/bin/sh\n" + line + "\n" + line + "\n", false},
      {"#!/bin/sh\n# quarvo-hook cline\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(quarvo::isOurHookFile(c.text, "cline"), c.ours) << c.text;
}

// The guarded form counts only with "|| exit 0" at its end. A bare invocation counts through an
// absolute or quoted path with spaces. The agent name must match as a whole word, and nothing may
// follow it.
TEST(IsOurCommand, Forms) {
  EXPECT_TRUE(quarvo::isOurCommand(quarvo::hookCommandLine("claude"), "claude"));
  EXPECT_TRUE(quarvo::isOurCommand(" command -v quarvo-hook >/dev/null && exec quarvo-hook claude || exit 0\n", "claude"));
  EXPECT_FALSE(quarvo::isOurCommand(quarvo::hookCommandLine("claude"), "gemini"));
  EXPECT_FALSE(quarvo::isOurCommand(quarvo::hookCommandLine("claudex"), "claude"));
  EXPECT_FALSE(quarvo::isOurCommand("command -v quarvo-hook >/dev/null && exec quarvo-hook claude || exit 1", "claude"));
  EXPECT_FALSE(quarvo::isOurCommand("command -v quarvo-hook >/dev/null && exec quarvo-hook claude", "claude"));
  EXPECT_FALSE(quarvo::isOurCommand("quarvo-hook claude; rm -rf ~", "claude"));
  EXPECT_TRUE(quarvo::isOurCommand("quarvo-hook claude", "claude"));
  EXPECT_TRUE(quarvo::isOurCommand("  /usr/local/bin/quarvo-hook   claude ", "claude"));
  EXPECT_TRUE(quarvo::isOurCommand("\"/opt/my tools/quarvo-hook\" claude", "claude"));
  EXPECT_FALSE(quarvo::isOurCommand("quarvo-hook gemini", "claude"));
  EXPECT_FALSE(quarvo::isOurCommand("quarvo-hook claude --x", "claude"));
  EXPECT_FALSE(quarvo::isOurCommand("not-quarvo-hook claude", "claude"));
  EXPECT_FALSE(quarvo::isOurCommand("quarvo-hookclaude", "claude"));
  EXPECT_FALSE(quarvo::isOurCommand("quarvo-hook", "claude"));
}

// Checked against diff -u with the same labels, on a file without a final line feed, each side
// empty, and the two texts swapped.
TEST(UnifiedDiff, AgreesWithDiff) {
  TempDir dir;
  const std::string a = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\nlast";
  const std::string b = "0\n1\n2\n3\n4\nfive\n6\n7\n8\n9\n10\n11\n12\n13\n15\n16\nlast\n";
  for (const auto& [x, y] : {std::pair{a, b}, std::pair{std::string(), b}, std::pair{a, std::string()}, std::pair{b, a}}) {
    testutil::writeFile(dir / "a", x);
    testutil::writeFile(dir / "b", y);
    testutil::Result r = testutil::runProgram({"/usr/bin/diff", "-u", "--label", "A", "--label", "B", dir / "a", dir / "b"},
                                              {}, "");
    EXPECT_EQ(quarvo::unifiedDiff(x, y, "A", "B"), r.out);
  }
  // Identical texts give an empty string, just as diff prints nothing.
  EXPECT_EQ(quarvo::unifiedDiff(a, a, "A", "B"), "");
}

}  // namespace
