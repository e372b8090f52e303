// `quarvo-hook doctor` on set-ups broken one way each, and on a healthy one:
// the line that names what is wrong, and the exit status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "agents/rows.h"
#include "process.h"
#include "util/files.h"
#include "util/programs.h"

using testutil::TempDir;

namespace {

// The hooks block that registers agent `command` on its row's events, one
// event a line, as a user would write it.
std::string hooksBlock(std::string_view command) {
  // Builds the settings text from the agent's row, so the test follows the row as it changes. The
  // command must name a row, since findAgent's result is dereferenced unchecked. Events are
  // written in row order, one to a line. Only the events listed in toolEvents get the row's
  // matcher. Every entry but the last ends in a comma, so the text stays valid JSON. For example,
  // a row with events A then B, B a tool event, gives an A line without a matcher, followed by a B
  // line with one and no comma.
  const quarvo::agent& a = *quarvo::findAgent(command);
  std::string block = "{\"hooks\": {\n";
  for (size_t i = 0; i < a.events.size(); ++i) {
    const std::string_view e = a.events[i];
    const bool tool = std::find(a.toolEvents.begin(), a.toolEvents.end(), e) != a.toolEvents.end();
    block += "  \"" + std::string(e) + "\": [{";
    if (tool) block += "\"matcher\": \"" + std::string(a.matcher) + "\", ";
    block += "\"hooks\": [{\"type\": \"command\", \"command\": \"quarvo-hook " + std::string(command) + "\"}]}]";
    block += i + 1 < a.events.size() ? ",\n" : "\n";
  }
  return block + "}}";
}

// Built once, before any test runs. It serves both as the healthy Claude Code settings and as the
// text that the broken cases edit with replaced().
const std::string kClaudeBlock = hooksBlock("claude");

// Changes only the first occurrence of `from`. `from` must be present: find's npos passed to
// replace throws std::out_of_range.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
  s.replace(s.find(from), from.size(), to);
  return s;
}

// A healthy set-up: the state directory with the terminal's link up and its
// key, the hook on PATH, Claude Code installed with the hook registered.
class Doctor : public ::testing::Test {
 protected:
  // The state and bin paths are fixed when the fixture is built. The case loops delete and
  // re-create the home tree under those same paths.
  TempDir home;
  std::string state = home / ".quarvo";
  std::string bin = home / "bin";
  // The doctor's whole environment; runProgram adds nothing inherited from the test. Cases change
  // it after SetUp.
  std::map<std::string, std::string> env;

  // Directories are made before the files inside them. The key is exactly 32 bytes, the length the
  // "a 31-byte key" case shows the doctor requires. The claude stub makes Claude Code count as
  // installed, and PATH holds only bin.
  void SetUp() override {
    ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((home / ".claude").c_str(), 0700), 0);
    testutil::makeSocketFile(state + "/link.sock");
    testutil::writeFile(state + "/link.key", std::string(32, 'k'));
    ASSERT_EQ(symlink(testutil::hookCommand({}).back().c_str(), (bin + "/quarvo-hook").c_str()), 0);
    testutil::writeFile(bin + "/claude", "#!/bin/sh\n", 0700);
    testutil::writeFile(home / ".claude/settings.json", kClaudeBlock);
    env = {{"HOME", home.path()}, {"PATH", bin}, {"TERM_PROGRAM", "Quarvo"}};
  }

  // No terminal path is passed, so the doctor runs without one.
  testutil::Result doctor() {
    return testutil::runProgram(testutil::hookCommand({"doctor"}), env, "", 30);
  }
  // The doctor started in the folder `cwd`, where it looks for project settings.
  testutil::Result doctorIn(const std::string& cwd) {
    // The folder travels as $0 and the hook's words as "$@", so no path is re-parsed by the shell.
    // exec lets the doctor replace the shell, so the status returned is the doctor's own.
    std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", cwd};
    for (const std::string& word : testutil::hookCommand({"doctor"})) argv.push_back(word);
    return testutil::runProgram(argv, env, "", 30);
  }
};

// Neither word may appear anywhere in the output, so any line of either kind fails the test.
TEST_F(Doctor, HealthySetUp) {
  testutil::Result r = doctor();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.find("problem"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ok      Claude Code: registered in " + home / ".claude/settings.json"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("channel: linked, lines are sent signed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("verdict: a hook run here would send its line"), std::string::npos) << r.out;
}

TEST_F(Doctor, ProjectThatIsHomeCountsItsSettingsOnce) {
  // With the project folder equal to home, the project's .claude/settings.json is the user's own
  // file. It must be counted once, not twice.
  testutil::Result r = doctorIn(home.path());
  EXPECT_EQ(r.out.find("more than once"), std::string::npos) << r.out;
  // A project's own settings, as well as the user's, register it twice.
  mkdir((home / "proj").c_str(), 0700);
  mkdir((home / "proj/.claude").c_str(), 0700);
  testutil::writeFile(home / "proj/.claude/settings.json", kClaudeBlock);
  r = doctorIn(home / "proj");
  EXPECT_NE(r.out.find("registered more than once for UserPromptSubmit"), std::string::npos) << r.out;
}

// Each case starts from a fresh healthy set-up and breaks one thing. Warnings leave the status at
// 0; problems make it 1.
TEST_F(Doctor, BrokenSetUps) {
  struct Case {
    const char* name;
    std::function<void()> breakIt;
    std::string want;  // the diagnosis
    int status;
  };
  const Case cases[] = {
      {"no state directory", [&] { testutil::removeTree(state); },
       "problem state directory: " + state + " is missing", 1},
      {"link.sock a plain file",
       [&] {
         // A socket file cannot be opened for writing, so it is removed before a plain file takes
         // its name.
         unlink((state + "/link.sock").c_str());
         testutil::writeFile(state + "/link.sock", "");
       },
       "problem link.sock is not a socket", 1},
      {"a 31-byte key", [&] { testutil::writeFile(state + "/link.key", std::string(31, 'k')); },
       "problem link.key is 31 bytes, not 32", 1},
      {"a key readable by others", [&] { chmod((state + "/link.key").c_str(), 0644); },
       "warning link.key can be read by others", 0},
      {"hook.conf a link",
       [&] {
         // The link points at a real, readable file. So the warning comes from the link itself,
         // not from missing content.
         testutil::writeFile(home / "conf", "always = 1\n");
         symlink((home / "conf").c_str(), (state + "/hook.conf").c_str());
       },
       "warning hook.conf is a symbolic link: it is ignored", 0},
      {"another TERM_PROGRAM", [&] { env["TERM_PROGRAM"] = "vscode"; },
       "warning TERM_PROGRAM is \"vscode\": the link is not consulted", 1},
      {"a state directory others can write", [&] { chmod(state.c_str(), 0777); },
       "problem state directory: " + state + " can be written by others", 1},
      {"registered twice",
       [&] {
         // The plugin entry and the settings' own hooks block each register the hook, so every
         // event is registered twice.
         testutil::writeFile(home / ".claude/settings.json",
                             replaced(kClaudeBlock, "{\"hooks\"", R"({"enabledPlugins": {"quarvo-hook@quarvo": true}, "hooks")"));
       },
       "registered more than once for UserPromptSubmit", 0},
      {"an event missing",
       [&] {
         // The removed text includes the trailing comma, so the JSON stays valid. It is found only
         // because Stop carries no matcher and is not the row's last event.
         testutil::writeFile(home / ".claude/settings.json",
                             replaced(kClaudeBlock, R"("Stop": [{"hooks": [{"type": "command", "command": "quarvo-hook claude"}]}],)", ""));
       },
       "events missing: Stop", 1},
      {"installed, not registered", [&] { unlink((home / ".claude/settings.json").c_str()); },
       "problem Claude Code: installed, but the hook is not registered for it\n        -> quarvo-hook install claude\n", 1},
      {"two quarvo-hook on PATH",
       [&] {
         // bin comes first on PATH, so the warning lists the two copies in that order.
         mkdir((home / "bin2").c_str(), 0700);
         testutil::writeFile(home / "bin2/quarvo-hook", "#!/bin/sh\n", 0700);
         env["PATH"] = bin + ":" + home / "bin2";
       },
       "warning quarvo-hook " + std::string(quarvo::kVersion) + "; 2 quarvo-hook on PATH: " + bin + "/quarvo-hook, " + home / "bin2/quarvo-hook", 0},
      // A plugin folder's file counts only when it hands the row's command over:
      // pi's "pi" stands inside "spawn" and "pipe" of any other file.
      {"another extension in pi's folder",
       [&] {
         // notes.js names quarvo-hook, and "pi" stands inside its words. Yet it hands over
         // 'opencode', so pi stays unregistered.
         testutil::writeFile(bin + "/pi", "#!/bin/sh\n", 0700);
         mkdir((home / ".pi").c_str(), 0700);
         mkdir((home / ".pi/agent").c_str(), 0700);
         mkdir((home / ".pi/agent/extensions").c_str(), 0700);
         testutil::writeFile(home / ".pi/agent/extensions/notes.js",
                             "// pipes to quarvo-hook through spawn('quarvo-hook', ['opencode'])\n");
       },
       "problem pi: installed, but the hook is not registered", 1},
      {"pi's extension in its folder",
       [&] {
         // The extension shipped in the source tree is copied as it is.
         testutil::writeFile(bin + "/pi", "#!/bin/sh\n", 0700);
         mkdir((home / ".pi").c_str(), 0700);
         mkdir((home / ".pi/agent").c_str(), 0700);
         mkdir((home / ".pi/agent/extensions").c_str(), 0700);
         testutil::writeFile(home / ".pi/agent/extensions/quarvo.js",
                             testutil::readFile(testutil::sourcePath("extensions/pi/quarvo.js")));
       },
       "ok      pi: registered in " + home / ".pi/agent/extensions/quarvo.js", 0},
      // The same extension in oh-my-pi's folder is oh-my-pi's registration;
      // in pi's folder it is not.
      {"pi's extension in oh-my-pi's folder",
       [&] {
         testutil::writeFile(bin + "/omp", "#!/bin/sh\n", 0700);
         mkdir((home / ".omp").c_str(), 0700);
         mkdir((home / ".omp/agent").c_str(), 0700);
         mkdir((home / ".omp/agent/extensions").c_str(), 0700);
         testutil::writeFile(home / ".omp/agent/extensions/quarvo.js",
                             testutil::readFile(testutil::sourcePath("extensions/pi/quarvo.js")));
       },
       "ok      oh-my-pi: registered in " + home / ".omp/agent/extensions/quarvo.js", 0},
      {"oh-my-pi with the extension in pi's folder only",
       [&] {
         // Only omp is installed; the extension sits under .pi, which does not count for oh-my-pi.
         testutil::writeFile(bin + "/omp", "#!/bin/sh\n", 0700);
         mkdir((home / ".pi").c_str(), 0700);
         mkdir((home / ".pi/agent").c_str(), 0700);
         mkdir((home / ".pi/agent/extensions").c_str(), 0700);
         testutil::writeFile(home / ".pi/agent/extensions/quarvo.js",
                             testutil::readFile(testutil::sourcePath("extensions/pi/quarvo.js")));
       },
       "problem oh-my-pi: installed, but the hook is not registered for it\n        -> quarvo-hook install omp\n", 1},
      {"settings with comments",
       [&] { testutil::writeFile(home / ".claude/settings.json", std::string("// mine\n") + kClaudeBlock); },
       "could not be read as JSON", 1},
  };
  // TearDown, removing home and re-creating the empty folder, then SetUp, gives each case the
  // healthy set-up again. SCOPED_TRACE names the case in any failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    testutil::removeTree(home.path());
    mkdir(home.path().c_str(), 0700);
    SetUp();
    c.breakIt();
    testutil::Result r = doctor();
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(c.want), std::string::npos) << r.out;
    // The verdict agrees with the lines: positive only without a problem.
    const bool problems = r.out.find("\nproblem ") != std::string::npos;
    EXPECT_EQ(r.status, problems ? 1 : 0) << r.out;
    // The expected text ends at "terminal" and a line feed, so the "but 1 problem above needs
    // fixing" form does not count as positive.
    EXPECT_EQ(r.out.find("verdict: a hook run here would send its line to the terminal\n") != std::string::npos,
              !problems)
        << r.out;
  }
}

// Which problems stop every line (a negative verdict) and which leave lines
// going out with something to fix; the exit status is 1 for both.
TEST_F(Doctor, VerdictFollowsTheProblems) {
  const std::string negative = "verdict: nothing would reach the terminal; see the problems above\n";
  const std::string fixing = "verdict: a hook run here would send its line to the terminal, but 1 problem above needs fixing\n";
  struct Case {
    const char* name;
    std::function<void()> breakIt;
    std::string want;     // the problem's line
    std::string verdict;
  };
  const Case cases[] = {
      {"no quarvo-hook on PATH", [&] { unlink((bin + "/quarvo-hook").c_str()); },
       "problem quarvo-hook " + std::string(quarvo::kVersion) + ", but no quarvo-hook on PATH", negative},
      {"no state directory", [&] { testutil::removeTree(state); }, "problem state directory:", negative},
      {"no link and always off", [&] { unlink((state + "/link.sock").c_str()); },
       "problem channel: not linked and always is off", negative},
      // After uninstall: every agent installed, none registered.
      {"nothing registered",
       [&] {
         // Claude Code loses its registration while Gemini CLI is installed without one. So no
         // installed agent starts the hook.
         unlink((home / ".claude/settings.json").c_str());
         testutil::writeFile(bin + "/gemini", "#!/bin/sh\n", 0700);
       },
       "problem no agent runs the hook here: nothing starts it\n        -> quarvo-hook install", negative},
      {"a second agent installed, not registered", [&] { testutil::writeFile(bin + "/gemini", "#!/bin/sh\n", 0700); },
       "problem Gemini CLI: installed, but the hook is not registered for it\n        -> quarvo-hook install gemini\n",
       fixing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    testutil::removeTree(home.path());
    mkdir(home.path().c_str(), 0700);
    SetUp();
    c.breakIt();
    testutil::Result r = doctor();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.want), std::string::npos) << r.out;
    // The verdict is checked as the last line of the output.
    EXPECT_TRUE(r.out.ends_with(c.verdict)) << r.out;
  }
}

// Gemini CLI runs no hook in a folder it does not trust: the doctor reads its
// trustedFolders.json as Gemini CLI does (the longest rule that holds the
// folder, TRUST_PARENT for the rule's parent) and its switches.
TEST_F(Doctor, GeminiFolderTrust) {
  const std::string proj = home / "work/proj";
  struct Case {
    const char* name;
    std::string rules;  // trustedFolders.json; "" for none
    std::map<std::string, std::string> vars;
    std::string settingsExtra;  // members added to ~/.gemini/settings.json
    std::string want;
    int status;
    bool extension = false;
  };
  const std::string work = home / "work";
  // TRUST_PARENT on proj/x trusts that rule's parent, proj itself. In "the longer rule wins",
  // proj's rule is longer than work's and overrides it.
  const Case cases[] = {
      {"trusted folder", "{\"" + proj + "\": \"TRUST_FOLDER\"}", {}, "", "", 0},
      {"trusted by its parent's rule", "{\"" + proj + "/x\": \"TRUST_PARENT\"}", {}, "", "", 0},
      {"a folder above marked not to trust", "{\"" + work + "\": \"DO_NOT_TRUST\"}", {}, "",
       "problem Gemini CLI does not trust " + proj, 1},
      {"the longer rule wins",
       "{\"" + work + "\": \"DO_NOT_TRUST\", \"" + proj + "\": \"TRUST_FOLDER\"}", {}, "", "", 0},
      {"no rule", "{\"" + home / "other" + "\": \"TRUST_FOLDER\"}", {}, "",
       "warning Gemini CLI has not been told whether to trust " + proj, 0},
      {"restricted by the environment", "{\"" + proj + "\": \"TRUST_FOLDER\"}", {{"GEMINI_CLI_TRUST_WORKSPACE", "false"}},
       "", "problem Gemini CLI does not trust " + proj, 1},
      {"folder trust turned off", "{\"" + work + "\": \"DO_NOT_TRUST\"}", {}, "\"security\": {\"folderTrust\": {\"enabled\": false}}, ", "", 0},
      {"untrusted, the extension alone", "{\"" + work + "\": \"DO_NOT_TRUST\"}", {}, "",
       "warning Gemini CLI does not trust " + proj, 0, true},
      {"an unreadable rules file", "{ broken", {}, "", "warning Gemini CLI's trust in " + proj + " could not be checked", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    testutil::removeTree(home.path());
    mkdir(home.path().c_str(), 0700);
    SetUp();
    // Gemini CLI is made installed, and the project folders exist before the doctor is started in
    // proj.
    testutil::writeFile(bin + "/gemini", "#!/bin/sh\n", 0700);
    mkdir((home / "work").c_str(), 0700);
    mkdir(proj.c_str(), 0700);
    mkdir((home / ".gemini").c_str(), 0700);
    // substr(1) drops the block's opening brace so that settingsExtra lands in front of "hooks".
    // For example, an extra of "\"security\": {...}, " gives {"security": {...}, "hooks": ...}.
    testutil::writeFile(home / ".gemini/settings.json",
                        "{" + c.settingsExtra + hooksBlock("gemini").substr(1));
    // An empty rules string means no trustedFolders.json is written at all.
    if (!c.rules.empty()) testutil::writeFile(home / ".gemini/trustedFolders.json", c.rules);
    if (c.extension) {
      // Registered by the extension alone, whose hooks the trust does not hold back.
      testutil::writeFile(home / ".gemini/settings.json", "{" + c.settingsExtra + "\"ui\": {}}");
      const std::string ext = home / ".gemini/extensions/quarvo-hook";
      mkdir((home / ".gemini/extensions").c_str(), 0700);
      mkdir(ext.c_str(), 0700);
      testutil::writeFile(ext + "/.gemini-extension-install.json",
                          "{\"source\": \"" + testutil::sourcePath("extensions/gemini") + "\", \"type\": \"link\"}");
    }
    // Applied after SetUp has reset env, so each case's variables override the defaults.
    for (const auto& [k, v] : c.vars) env[k] = v;
    testutil::Result r = doctorIn(proj);
    EXPECT_EQ(r.status, c.status) << r.out;
    if (c.want.empty()) {
      // Without an expected line, the word "trust" must not appear anywhere in the output.
      EXPECT_EQ(r.out.find("trust"), std::string::npos) << r.out;
    } else {
      EXPECT_NE(r.out.find(c.want), std::string::npos) << r.out;
    }
  }
}

TEST_F(Doctor, TmuxWithPassthroughOff) {
  // Skipped where tmux cannot be found on the test's PATH.
  if (system("command -v tmux >/dev/null") != 0) GTEST_SKIP() << "no tmux";
  const std::string sock = home / "tmux.sock";
  // A private server on its own socket; -f /dev/null loads no user configuration, so
  // allow-passthrough keeps tmux's default, off.
  ASSERT_EQ(system(("tmux -S " + sock + " -f /dev/null new-session -d -s t sleep 60").c_str()), 0);
  env["TMUX"] = sock + ",1,0";
  // The system folders are added so the doctor can run tmux itself.
  env["PATH"] = bin + ":/usr/bin:/bin";
  testutil::Result r = doctor();
  // The server is killed before the checks, so it ends whatever the result.
  system(("tmux -S " + sock + " kill-server").c_str());
  EXPECT_NE(r.out.find("problem multiplexer: tmux with allow-passthrough off"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(r.out.ends_with("verdict: nothing would reach the terminal; see the problems above\n")) << r.out;
}

TEST_F(Doctor, ProbeGoesToTheTerminal) {
  testutil::Pty pty;
  testutil::Result r =
      testutil::runProgram(testutil::hookCommand({"doctor", "--probe"}), env, "", 30, pty.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("probe: a session \"quarvo-doctor-probe\""), std::string::npos) << r.out;
  const std::string written = pty.drain();
  // The probe's output is checked by its BEL bytes: exactly two are expected.
  EXPECT_EQ(std::count(written.begin(), written.end(), '\x07'), 2) << written;
  EXPECT_NE(written.find("\x1b]777;quarvo-link;"), std::string::npos);
  // The probe leaves no base folder under the state directory.
  EXPECT_FALSE(testutil::exists(state + "/base")) << "the doctor changes no file";
}

}  // namespace

namespace {

// Cline CLI's hook files: ours counted by event, another tool's said, and a
// running hub daemon, which takes later sessions where no terminal is, named
// with what to do.
TEST_F(Doctor, ClineHookFilesAndHubDaemon) {
  const std::string dir = home / ".cline/hooks";
  const quarvo::agent& cline = *quarvo::findAgent("cline");
  ASSERT_EQ(mkdir((home / ".cline").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  testutil::writeFile(bin + "/cline", "#!/bin/sh\n", 0700);
  // One script per event in the row, each handing over to quarvo-hook cline and executable.
  for (std::string_view event : cline.events)
    testutil::writeFile(dir + "/" + std::string(event), "#!/bin/sh\nquarvo-hook cline\n", 0755);
  testutil::Result r = doctor();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("ok      Cline CLI: registered in " + dir + "\n"), std::string::npos) << r.out;

  // Another command in TaskComplete yields both a warning and a missing event, so the status
  // becomes 1.
  testutil::writeFile(dir + "/TaskComplete", "#!/bin/sh\nnotify-send done\n", 0755);
  r = doctor();
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("warning Cline CLI: " + dir + "/TaskComplete is another tool's hook file: it runs in place of "
                       "ours for TaskComplete\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("problem Cline CLI: registered in " + dir + "; events missing: TaskComplete\n"),
            std::string::npos)
      << r.out;

  // A process of this user's with the daemon's argument stands in for it.
  testutil::writeFile(dir + "/TaskComplete", "#!/bin/sh\nquarvo-hook cline\n", 0755);
  const pid_t daemon = fork();
  ASSERT_GE(daemon, 0);
  if (daemon == 0) {
    // "--cline-hub-daemon" is passed as $0 so it shows in /proc cmdline. The trailing ":" keeps
    // the shell from exec'ing sleep in its place, so that argument stays visible.
    execl("/bin/sh", "/bin/sh", "-c", "sleep 30; :", "--cline-hub-daemon", static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit skips the test binary's exit handlers in the child.
    _exit(127);
  }
  // Polls for at most 100 times 10 ms. Before exec, the child's cmdline is still the test
  // binary's.
  for (int i = 0; i < 100; ++i) {  // until the child has exec'd
    if (testutil::readFile("/proc/" + std::to_string(daemon) + "/cmdline").find("--cline-hub-daemon") !=
        std::string::npos)
      break;
    usleep(10000);
  }
  r = doctor();
  // The child is killed and reaped before the checks, so no process is left behind if an
  // expectation fails.
  kill(daemon, SIGKILL);
  waitpid(daemon, nullptr, 0);
  const std::string pid = std::to_string(daemon);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("problem Cline CLI's hub daemon is running (process " + pid), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("        -> end it (kill " + pid), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("then start cline again"), std::string::npos) << r.out;
}

}  // namespace
