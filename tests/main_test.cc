// The hook run in-process: command dispatch, input limits, the channel decision
// and the settings and key files, with a fake environment and byte buffers.
#include "channel.h"
#include "dispatch.h"
#include "usage.h"
#include "hook.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

#include "snapshots.h"
#include "sys.h"
#include "util/fakes.h"
#include "util/files.h"
#include "util/wire.h"

using namespace quarvo;
using testutil::TempDir;

namespace {

using testutil::fakeEnv;
using testutil::memSink;
using testutil::memSource;

// A prompt event and the payload its hook line must carry: session_id becomes "s", cwd becomes
// "c", and UserPromptSubmit becomes the "start" event.
const std::string kPrompt =
    R"({"session_id":"s1","cwd":"/work/app","hook_event_name":"UserPromptSubmit"})";
const std::string kPromptPayload = R"({"v":1,"e":"start","s":"s1","c":"/work/app"})";

// A home directory with a state directory that can be furnished per case.
struct home {
  // dir must stay declared before state, because state's initializer reads dir and members are
  // initialized in declaration order.
  TempDir dir;
  std::string state = dir / ".quarvo";
  // Only the state directory is made here. The socket, settings and key are added by each case, so
  // an unfurnished home has none of them.
  home() { mkdir(state.c_str(), 0700); }
  void socket() { testutil::makeSocketFile(state + "/link.sock"); }
  void conf(std::string_view text) { testutil::writeFile(state + "/hook.conf", text); }
  void key(std::string_view bytes) { testutil::writeFile(state + "/link.key", bytes); }
};

// Runs the hook as the claude command on one input. It also checks that the hook writes standard
// output at most once, so a line never arrives in pieces.
std::string runClaude(const fakeEnv& e, const std::string& input,
                      std::vector<std::string_view> args = {"claude"}) {
  memSource in(input);
  memSink out;
  run(args, in, out, e);
  EXPECT_LE(out.writes, 1);
  return out.out;
}

}  // namespace

// Only args[0] is matched, case-sensitively. "version" and "--version" print the version, "help"
// and no argument print the usage, and any other first word prints nothing. No case reads standard
// input.
TEST(Dispatch, OnlyTheFirstArgumentCounts) {
  fakeEnv e;
  struct Case {
    std::vector<std::string_view> args;
    std::string out;
  } cases[] = {
      {{}, std::string(programUsage())},
      {{"version"}, std::string(kVersion) + "\n"},
      {{"version", "claude", "--x"}, std::string(kVersion) + "\n"},
      {{"VERSION"}, ""},
      {{"--version"}, std::string(kVersion) + "\n"},
      {{"Claude"}, ""},
      {{"Gemini"}, ""},
      {{"help"}, std::string(programUsage())},
      {{"HELP"}, ""},
  };
  for (const Case& c : cases) {
    memSource in(kPrompt);
    memSink out;
    run(c.args, in, out, e);
    // An empty argument list has no args[0], so the message names it "(none)".
    EXPECT_EQ(out.out, c.out) << (c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(in.reads, 0) << "standard input must not be read";
  }
}

TEST(HookRun, WritesOneLineAndIgnoresFurtherArguments) {
  home h;
  h.conf("always=1\n");
  fakeEnv e;
  e.vars = {{"HOME", h.dir.path()}, {"TERM_PROGRAM", "vscode"}};
  // Arguments after "claude" are ignored.
  std::string line = runClaude(e, kPrompt, {"claude", "extra", "args"});
  EXPECT_EQ(testutil::payloadOfLine(line), kPromptPayload);
  // The exact length of the whole line pins its framing around the payload, not just the payload
  // checked above.
  EXPECT_EQ(line.size(), 112u);
}

// The input is the prompt padded with spaces, so it stays valid JSON. A size of exactly kMaxEvent
// still gives a line, while one byte more gives nothing. The whole input is consumed at every
// size.
TEST(HookRun, InputLimitIsInclusiveAndInputIsAlwaysDrained) {
  home h;
  h.conf("always=1");
  fakeEnv e;
  e.vars = {{"HOME", h.dir.path()}, {"TERM_PROGRAM", "other"}};
  for (size_t size : {kMaxEvent, kMaxEvent + 1, kMaxEvent + 1000000}) {
    std::string input = kPrompt;
    input.resize(size, ' ');
    memSource in(input, 1 << 16);
    memSink out;
    run({"claude"}, in, out, e);
    EXPECT_EQ(in.consumed(), size) << "input of " << size << " bytes not read to its end";
    if (size <= kMaxEvent)
      EXPECT_EQ(testutil::payloadOfLine(out.out), kPromptPayload);
    else
      EXPECT_EQ(out.out, "") << size;
  }
}

// Whether the failure comes on the first read or deep into the 200000-byte input, nothing is
// written. The reader still keeps reading past the error to the end.
TEST(HookRun, ReadErrorGivesNothingButStillDrains) {
  home h;
  h.conf("always=1");
  fakeEnv e;
  e.vars = {{"HOME", h.dir.path()}, {"TERM_PROGRAM", "other"}};
  for (size_t failAt : {size_t(0), size_t(10), size_t(100000)}) {
    std::string input = kPrompt;
    input.resize(200000, ' ');
    memSource in(input, 4096);
    in.failAt = failAt;
    memSink out;
    run({"claude"}, in, out, e);
    EXPECT_EQ(out.out, "") << failAt;
    EXPECT_TRUE(in.readAfterError) << "the rest of the input must still be read";
    EXPECT_EQ(in.consumed(), input.size());
  }
}

// The socket and always=1 are both present, so HOME alone decides. The first run has no variables
// at all, so HOME is unset there.
TEST(HookRun, HomeUnsetOrEmptyGivesNothing) {
  home h;
  h.socket();
  h.conf("always=1");
  fakeEnv e;
  EXPECT_EQ(runClaude(e, kPrompt), "");
  e.vars = {{"HOME", ""}};
  EXPECT_EQ(runClaude(e, kPrompt), "");
}

// Each spelling names the same home once cleaned. "/x/.." works even though no x exists under the
// temporary directory, so the cleaning is done on the text and not by looking the path up.
TEST(HookRun, StateDirectoryIsCleanedJoinOfHome) {
  home h;
  h.socket();
  fakeEnv e;
  for (std::string homePath : {h.dir.path() + "/", h.dir.path() + "//./", h.dir.path() + "/x/.."}) {
    e.vars = {{"HOME", homePath}};
    EXPECT_NE(runClaude(e, kPrompt), "") << homePath;
  }
}

// The channel: TERM_PROGRAM, link.sock and hook.conf decide whether a line goes
// out and whether it is signed.
TEST(HookRun, ChannelDecision) {
  // The same 32-byte key is written in every case, so the line is signed exactly when the socket
  // is there and TERM_PROGRAM is unset or an allowed value. always=1 gives a plain line in every
  // other case, always=0 never stops a signed one, and the terminal check is case-sensitive, so
  // "quarvo" and "TMUX" are not allowed.
  const std::string key(32, 'k');
  struct Case {
    const char* term;  // nullptr: unset
    bool sock;
    const char* conf;  // nullptr: no hook.conf
    const char* want;  // "none", "plain" or "signed"
  } cases[] = {
      {nullptr, true, nullptr, "signed"},
      {"tmux", true, nullptr, "signed"},
      {"Quarvo", true, "always = 0\n", "signed"},
      {"screen", true, nullptr, "signed"},
      {"", true, nullptr, "signed"},
      {"quarvo", true, nullptr, "none"},
      {"TMUX", true, "always=1", "plain"},
      {"iTerm.app", true, "always=1", "plain"},
      {"iTerm.app", true, nullptr, "none"},
      {"iTerm.app", true, "always=0", "none"},
      {nullptr, false, "always=1", "plain"},
      {"tmux", false, "always=1", "plain"},
      {nullptr, false, nullptr, "none"},
  };
  for (const Case& c : cases) {
    home h;
    if (c.sock) h.socket();
    if (c.conf) h.conf(c.conf);
    h.key(key);
    fakeEnv e;
    e.vars["HOME"] = h.dir.path();
    if (c.term) e.vars["TERM_PROGRAM"] = c.term;
    std::string line = runClaude(e, kPrompt);
    // A signed payload is told apart from a plain one by its "h" field.
    std::string what = line.empty() ? "none"
                       : testutil::payloadOfLine(line).find("\"h\":") != std::string::npos ? "signed"
                                                                                         : "plain";
    EXPECT_EQ(what, c.want) << (c.term ? c.term : "(unset)") << " sock=" << c.sock
                            << " conf=" << (c.conf ? c.conf : "(none)");
  }
}

// link.sock counts when it is a socket or a symbolic link that reaches one. A regular file, a
// directory or a dangling link does not. TERM_PROGRAM is unset here, which is an allowed terminal.
TEST(HookRun, LinkSocketKinds) {
  TempDir outside;
  testutil::makeSocketFile(outside / "real.sock");
  struct Case {
    const char* name;
    bool linked;
  } cases[] = {{"socket", true}, {"link to socket", true}, {"file", false},
               {"directory", false}, {"dangling link", false}};
  for (const Case& c : cases) {
    home h;
    std::string sock = h.state + "/link.sock";
    std::string name = c.name;
    if (name == "socket") h.socket();
    if (name == "link to socket") symlink((outside / "real.sock").c_str(), sock.c_str());
    if (name == "file") testutil::writeFile(sock, "");
    if (name == "directory") mkdir(sock.c_str(), 0700);
    if (name == "dangling link") symlink((outside / "missing").c_str(), sock.c_str());
    fakeEnv e;
    e.vars = {{"HOME", h.dir.path()}};
    EXPECT_EQ(!runClaude(e, kPrompt).empty(), c.linked) << c.name;
  }
}

// Only a regular file of exactly 32 bytes signs the line. A trailing newline makes 33 and is
// refused. A symbolic link to such a file is followed, unlike hook.conf in FileKinds.
TEST(HookRun, KeyMustBeExactly32Bytes) {
  TempDir outside;
  testutil::writeFile(outside / "key", std::string(32, 'x'));
  struct Case {
    const char* name;
    bool signed_;
  } cases[] = {{"32 bytes", true}, {"33 bytes", false}, {"31 bytes", false}, {"empty", false},
               {"missing", false}, {"link to key", true}, {"directory", false}, {"fifo", false}};
  for (const Case& c : cases) {
    home h;
    h.socket();
    std::string path = h.state + "/link.key";
    std::string name = c.name;
    if (name == "32 bytes") h.key(std::string(32, 'x'));
    if (name == "33 bytes") h.key(std::string(32, 'x') + "\n");
    if (name == "31 bytes") h.key(std::string(31, 'x'));
    if (name == "empty") h.key("");
    if (name == "link to key") symlink((outside / "key").c_str(), path.c_str());
    if (name == "directory") mkdir(path.c_str(), 0700);
    if (name == "fifo") mkfifo(path.c_str(), 0600);
    fakeEnv e;
    e.vars = {{"HOME", h.dir.path()}};
    std::string payload = testutil::payloadOfLine(runClaude(e, kPrompt));
    EXPECT_EQ(payload.find("\"h\":") != std::string::npos, c.signed_) << c.name;
  }
}

// Each of these inputs gives nothing: no input, an object or null without an event, an event name
// that is not known ("stop" is lower-case here), and a valid prompt followed by stray text.
TEST(HookRun, NoPayloadWritesNothing) {
  home h;
  h.socket();
  fakeEnv e;
  e.vars = {{"HOME", h.dir.path()}};
  for (std::string input : {std::string(""), std::string("{}"), std::string("null"),
                            std::string(R"({"session_id":"s1","hook_event_name":"stop"})"),
                            kPrompt + "x"}) {
    EXPECT_EQ(runClaude(e, input), "") << input;
  }
}

// The socket is there but "other" is no allowed terminal, so the run is unlinked. Without always=1
// the prompt writes nothing and leaves base/s1 alone. With always=1 it writes a line and removes
// the session's snapshots.
TEST(HookRun, UnlinkedRunWithoutAlwaysTouchesNoSnapshot) {
  home h;
  std::string session = h.state + "/base/s1";
  mkdir((h.state + "/base").c_str(), 0700);
  mkdir(session.c_str(), 0700);
  fakeEnv e;
  e.vars = {{"HOME", h.dir.path()}, {"TERM_PROGRAM", "other"}};
  h.socket();
  EXPECT_EQ(runClaude(e, kPrompt), "");
  EXPECT_TRUE(testutil::exists(session)) << "a prompt of an unlinked run without always=1 cleared snapshots";
  h.conf("always=1");
  EXPECT_NE(runClaude(e, kPrompt), "");
  EXPECT_FALSE(testutil::exists(session)) << "a prompt must clear the session's snapshots";
}

// Spaces and tabs around the key and value are trimmed, and a trailing CR is dropped. The key is
// case-sensitive and the value must be exactly "1". A line that starts with '#' is skipped, but a
// trailing "# on" stays part of the value. A line without '=' is ignored, and the last "always="
// line decides.
TEST(Settings, AlwaysLines) {
  struct Case {
    std::string conf;
    bool on;
  } cases[] = {
      {"always=1", true},
      {"always=1\n", true},
      {"  always  =  1  \n", true},
      {"\talways\t=\t1\t", true},
      {"always = 1 # on", false},
      {"ALWAYS=1", false},
      {"Always=1", false},
      {"always=1\nalways=0\n", false},
      {"always=0\nalways=1\n", true},
      {"always=1\nalways=\n", false},
      {"# always=1", false},
      {"  # always=1", false},
      {"always", false},
      {"always=1\nalways\n", true},
      {"always=1\r\n", true},
      {"other=2\r\nalways=1\r\nmore=x\r\n", true},
      {"\xEF\xBB\xBF" "always=1", false},
      {"\xC2\xA0" "always=1\xC2\x85", true},
      {"always\xE3\x80\x80=\xE2\x80\xA8" "1", true},
      {"always=01", false},
      {"always==1", false},
      {"always=1=1", false},
      {"", false},
      {"\xFF" "always=1", false},
  };
  // Some multi-byte sequences count as blanks around the key and value. A leading EF BB BF or FF
  // byte instead spoils the first line, so its "always=1" is not read.
  for (const Case& c : cases) EXPECT_EQ(alwaysOn(c.conf), c.on) << c.conf;
}

// hook.conf is read through the state directory's descriptor. Only a regular file counts, so a
// symbolic link is refused. The limit of 4096 bytes is inclusive: "always=1" is 8 bytes, padded
// with line feeds to 4096 and 4097.
TEST(Settings, FileKinds) {
  TempDir outside;
  testutil::writeFile(outside / "conf", "always=1\n");
  struct Case {
    const char* name;
    bool on;
  } cases[] = {{"file", true},  {"link", false},  {"4096 bytes", true}, {"4097 bytes", false},
               {"directory", false}, {"fifo", false}, {"missing", false}};
  for (const Case& c : cases) {
    home h;
    std::string path = h.state + "/hook.conf";
    std::string name = c.name;
    if (name == "file") h.conf("always=1\n");
    if (name == "link") symlink((outside / "conf").c_str(), path.c_str());
    if (name == "4096 bytes") h.conf("always=1" + std::string(4096 - 8, '\n'));
    if (name == "4097 bytes") h.conf("always=1" + std::string(4097 - 8, '\n'));
    if (name == "directory") mkdir(path.c_str(), 0700);
    if (name == "fifo") mkfifo(path.c_str(), 0600);
    const sys::Fd state(sys::openDirPath(h.state.c_str()));
    EXPECT_EQ(serverMode(state.get()), c.on) << c.name;
  }
}

// Matching is exact: case matters, a trailing space fails, and the empty string is allowed. This
// agrees with ChannelDecision, where an empty TERM_PROGRAM is signed.
TEST(Terminal, AllowedValues) {
  for (const char* yes : {"", "tmux", "Quarvo", "screen"}) EXPECT_TRUE(terminalAllowed(yes)) << yes;
  for (const char* no : {"Tmux", "QUARVO", "screen ", "xterm", "Apple_Terminal"})
    EXPECT_FALSE(terminalAllowed(no)) << no;
}

namespace {

// Gemini runs write to two sinks: standard output and a separate terminal sink. Both are captured,
// together with how much input was consumed.
struct geminiRun {
  std::string out;       // standard output
  std::string terminal;  // what reached the terminal
  int terminalWrites = 0;
  size_t consumed = 0;
};

// Passing nullptr instead of the terminal sink stands for a run with no terminal to write to.
geminiRun runGemini(const fakeEnv& e, const std::string& input, bool withTerminal = true) {
  memSource in(input);
  memSink out, tty;
  run({"gemini"}, in, out, e, withTerminal ? &tty : nullptr);
  return {out.out, tty.out, tty.writes, in.consumed()};
}

// The payload text of a bare sequence ESC "]777;quarvo-link;" body BEL.
std::string payloadOfSequence(const std::string& seq) {
  // EXPECT_TRUE does not stop the function, so this size check keeps substr from being asked for a
  // negative length when the sequence is shorter than the opener plus BEL.
  const std::string opener = "\x1b]777;quarvo-link;";
  EXPECT_TRUE(seq.starts_with(opener) && seq.ends_with('\x07')) << seq;
  if (seq.size() < opener.size() + 1) return "";
  return testutil::base64urlDecode(seq.substr(opener.size(), seq.size() - opener.size() - 1));
}

// BeforeAgent is Gemini's prompt event, and it maps to the same "start" payload as Claude's
// UserPromptSubmit.
const std::string kGeminiPrompt =
    R"({"session_id":"s1","cwd":"/work/app","hook_event_name":"BeforeAgent","prompt":"p"})";

}  // namespace

// Gemini CLI takes no sequence from standard output: it goes to the terminal
// in one write, and standard output stays empty, on every road of the run.
TEST(HookRun, GeminiWritesTheSequenceToTheTerminalOnly) {
  // Socket, key and the allowed "tmux" give a signed sequence, written once to the terminal.
  home h;
  h.socket();
  h.key(std::string(32, 'k'));
  fakeEnv e;
  e.vars = {{"HOME", h.dir.path()}, {"TERM_PROGRAM", "tmux"}};
  geminiRun r = runGemini(e, kGeminiPrompt);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.terminalWrites, 1);
  const std::string signedText = payloadOfSequence(r.terminal);
  EXPECT_TRUE(signedText.starts_with(R"({"v":1,"e":"start","s":"s1","c":"/work/app","h":")")) << signedText;
  // The signed text is 39 bytes longer than the plain payload: 6 bytes for `,"h":"` and 1 for the
  // closing quote, which leaves 32 for h's value if the object closes right after it.
  EXPECT_EQ(signedText.size(), kPromptPayload.size() + 39);

  // The same event from Claude Code's command is no event of Claude Code's.
  EXPECT_EQ(runClaude(e, kGeminiPrompt), "");

  // No terminal: nothing anywhere, and the input is still read to its end.
  r = runGemini(e, kGeminiPrompt, false);
  // Without a terminal, standard output still gets nothing.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.consumed, kGeminiPrompt.size());
}

// "other" is no allowed terminal and there is no socket, so the channel is unlinked. Only
// hook.conf decides whether anything is sent or stored.
TEST(HookRun, GeminiFollowsTheChannelAndTheStore) {
  home h;
  fakeEnv e;
  e.vars = {{"HOME", h.dir.path()}, {"TERM_PROGRAM", "other"}};
  const std::string edit = testutil::sample("gemini/06-AfterTool-replace.json");
  // The session directory takes its name from the session id in the recorded event.
  const std::string session = h.state + "/base/266fee93-be7b-42a5-a31f-01e1e49d2c0d";

  geminiRun r = runGemini(e, edit);  // unlinked, no hook.conf
  EXPECT_EQ(r.terminal, "");
  EXPECT_EQ(r.consumed, edit.size());
  // Unlinked and without always=1, not even the base directory is created.
  EXPECT_FALSE(testutil::exists(h.state + "/base")) << "an unlinked run without always=1 stored a snapshot";

  h.conf("always = 1\n");
  r = runGemini(e, edit);
  EXPECT_EQ(r.out, "");
  const std::string name = baseName("/home/dev/app/hello.py");
  EXPECT_EQ(payloadOfSequence(r.terminal),
            R"({"v":1,"e":"edit","s":"266fee93-be7b-42a5-a31f-01e1e49d2c0d","c":"/home/dev/app",)"
            R"("f":"/home/dev/app/hello.py","n":")" + name + R"(","r":[[2,1]]})");
  // The stored snapshot is a header line followed by the content from before the edit.
  EXPECT_EQ(testutil::readFile(session + "/" + name),
            "QUARVO-BASE 1 content\ndef greet(n):\n    return 'hi ' + n\n\nprint(greet('x'))\n");

  // A new prompt sends its line and removes the session's snapshot directory.
  r = runGemini(e, testutil::sample("gemini/02-BeforeAgent.json"));  // a new prompt
  EXPECT_NE(r.terminal, "");
  EXPECT_FALSE(testutil::exists(session)) << "a prompt must clear the session's snapshots";

  // Each of these gives nothing anywhere: no input, an object without an event, a valid sample
  // followed by stray text, and a Notification event.
  for (std::string input : {std::string(""), std::string("{}"), testutil::sample("gemini/14-SessionEnd.json") + "x",
                            std::string(R"({"session_id":"s1","hook_event_name":"Notification"})")}) {
    r = runGemini(e, input);
    EXPECT_EQ(r.terminal, "") << input;
    EXPECT_EQ(r.out, "") << input;
  }
}
