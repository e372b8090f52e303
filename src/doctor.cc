#include "doctor.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "link_unix.h"
#include "sys.h"
#include "terminal.h"

extern char** environ;

namespace quarvo {

namespace {

// Settings files larger than this are not read.
constexpr size_t kMaxSettings = size_t(4) << 20;
constexpr int64_t kDaySeconds = 24 * 3600;

// The lines of the report and the problems among them.
class report {
 public:
  explicit report(std::string& out) : out_(out) {}
  void ok(std::string_view what) { line("ok      ", what); }
  void warning(std::string_view what) { line("warning ", what); }
  void problem(std::string_view what, std::string_view todo) {
    line("problem ", what);
    out_ += "        -> ";
    out_ += todo;
    out_ += '\n';
    ++problems_;
  }
  void note(std::string_view what) { line("        ", what); }

 private:
  void line(std::string_view tag, std::string_view what) {
    out_ += tag;
    out_ += what;
    out_ += '\n';
  }
  std::string& out_;
  int problems_ = 0;
};

std::optional<struct stat> statOf(const std::string& path, bool follow = true) {
  struct stat st;
  const int rc = sys::retry([&] {
    return follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  });
  if (rc != 0) return std::nullopt;
  return st;
}

// The text of a file, read without blocking; nothing when it is missing,
// unreadable or larger than kMaxSettings.
std::optional<std::string> readText(const std::string& path) {
  std::string text;
  if (!sys::readFileAt(AT_FDCWD, path.c_str(), kMaxSettings, sys::links::kFollow, &text))
    return std::nullopt;
  return text;
}

// --- The hooks a settings file registers -------------------------------------

// Every event name any agent's registration uses; a hooks block is read for
// these alone.
constexpr std::string_view kEvents[] = {
    "UserPromptSubmit", "SessionStart", "SessionEnd", "Stop",        "SubagentStop", "PreToolUse",
    "PostToolUse",      "PostToolUseFailure", "BeforeAgent", "AfterAgent", "BeforeTool", "AfterTool",
};
constexpr size_t kEventCount = std::size(kEvents);

struct command {
  json::Str Command;
};
struct group {
  std::vector<command> Hooks;
};
struct settings {
  std::vector<group> Events[kEventCount];  // hooks.<event>
  std::optional<bool> PluginEnabled;       // enabledPlugins."quarvo-hook@quarvo"
  std::vector<json::Str> Plugins;          // plugin (opencode.json)
  json::Str Source;                        // source (an extension's install record)
};

constexpr json::field<command> kCommandFields[] = {
    {"command", [](json::Reader& r, command& c) { r.text(c.Command); }},
};
constexpr json::field<group> kGroupFields[] = {
    {"hooks",
     [](json::Reader& r, group& g) { r.list(g.Hooks, [&](command& c) { r.record(c, kCommandFields); }); }},
};

template <size_t I>
void bindEvent(json::Reader& r, settings& s) {
  r.list(s.Events[I], [&](group& g) { r.record(g, kGroupFields); });
}

template <size_t... I>
constexpr std::array<json::field<settings>, kEventCount> eventFields(std::index_sequence<I...>) {
  return {json::field<settings>{kEvents[I], bindEvent<I>}...};
}
constexpr std::array<json::field<settings>, kEventCount> kEventFieldList =
    eventFields(std::make_index_sequence<kEventCount>());

void bindEvents(json::Reader& r, settings& s) {
  static constexpr json::field<settings> kFields[kEventCount] = {
      kEventFieldList[0], kEventFieldList[1], kEventFieldList[2],  kEventFieldList[3],
      kEventFieldList[4], kEventFieldList[5], kEventFieldList[6],  kEventFieldList[7],
      kEventFieldList[8], kEventFieldList[9], kEventFieldList[10], kEventFieldList[11],
  };
  r.record(s, kFields);
}

constexpr json::field<settings> kEnabledFields[] = {
    {"quarvo-hook@quarvo", [](json::Reader& r, settings& s) { r.optBoolean(s.PluginEnabled); }},
};

constexpr json::field<settings> kSettingsFields[] = {
    {"hooks", bindEvents},
    {"enabledPlugins", [](json::Reader& r, settings& s) { r.record(s, kEnabledFields); }},
    {"plugin", [](json::Reader& r, settings& s) { r.list(s.Plugins, [&](json::Str& p) { r.text(p); }); }},
    {"source", [](json::Reader& r, settings& s) { r.text(s.Source); }},
};

// What reading a settings file gave.
enum class readResult { kMissing, kUnreadable, kRead };

// A settings file and what it registers, which views its text.
struct settingsFile {
  std::string text;
  settings s;
};

readResult readSettings(const std::string& path, settingsFile& f) {
  if (!statOf(path)) return readResult::kMissing;
  std::optional<std::string> text = readText(path);
  if (!text) return readResult::kUnreadable;
  f.text = std::move(*text);
  return json::decode(f.text, f.s, [&](json::Reader& r) { r.record(f.s, kSettingsFields); })
             ? readResult::kRead
             : readResult::kUnreadable;
}

// --- The agents ---------------------------------------------------------------

struct agentSpec {
  std::string_view name;     // as the user knows it
  std::string_view program;  // its executable on PATH
  std::string_view command;  // the hook command registered for it
  std::span<const std::string_view> events;
};

constexpr std::string_view kClaudeEvents[] = {"UserPromptSubmit", "SessionStart", "SessionEnd", "Stop",
                                              "SubagentStop",     "PreToolUse",   "PostToolUse"};
constexpr std::string_view kGeminiEvents[] = {"SessionStart", "SessionEnd", "BeforeAgent",
                                              "AfterAgent",   "BeforeTool", "AfterTool"};
constexpr std::string_view kCopilotEvents[] = {"SessionStart", "UserPromptSubmit", "Stop",        "SubagentStop",
                                               "SessionEnd",   "PreToolUse",       "PostToolUse", "PostToolUseFailure"};

// Constant, so that no run pays for making it at start-up.
constexpr agentSpec kAgentSpecs[] = {
    {"Claude Code", "claude", "quarvo-hook claude", kClaudeEvents},
    {"Gemini CLI", "gemini", "quarvo-hook gemini", kGeminiEvents},
    {"Copilot CLI", "copilot", "quarvo-hook copilot", kCopilotEvents},
    {"opencode", "opencode", "quarvo-hook opencode", {}},
};

size_t eventIndex(std::string_view name) {
  for (size_t i = 0; i < kEventCount; ++i) {
    if (kEvents[i] == name) return i;
  }
  return kEventCount;
}

// How often each of the agent's events runs the hook, over its routes.
struct registration {
  std::vector<int> counts;
  std::vector<std::string> routes;            // the routes that register it
  std::vector<std::pair<dev_t, ino_t>> read;  // the files read, each counted once
};

// Adds what the settings `s` register for agent `a` through `route`.
void addHooks(const agentSpec& a, const settings& s, const std::string& route, registration& reg) {
  bool any = false;
  for (size_t e = 0; e < a.events.size(); ++e) {
    for (const group& g : s.Events[eventIndex(a.events[e])]) {
      for (const command& c : g.Hooks) {
        if (c.Command.str().find(a.command) == std::string::npos) continue;
        ++reg.counts[e];
        any = true;
      }
    }
  }
  if (any) reg.routes.push_back(route);
}

void addAll(const std::string& route, registration& reg) {
  for (int& c : reg.counts) ++c;
  reg.routes.push_back(route);
}

// Names of the entries of `dir`, sorted; empty when it cannot be listed.
std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> names;
  const int fd = sys::retry([&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return names;
  DIR* d = sys::openDirStream(fd);  // takes the descriptor over
  if (d == nullptr) {
    sys::closeFd(fd);
    return names;
  }
  for (;;) {
    errno = 0;
    dirent* ent = ::readdir(d);
    if (ent == nullptr) {
      if (errno == EINTR) continue;
      break;
    }
    std::string_view n = ent->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Reads one settings file of a route into `reg`, saying so when it cannot.
void settingsRoute(report& r, const agentSpec& a, const std::string& path, registration& reg) {
  // A project's settings may be the user's own file (the project is HOME).
  if (std::optional<struct stat> st = statOf(path)) {
    const std::pair<dev_t, ino_t> id{st->st_dev, st->st_ino};
    if (std::find(reg.read.begin(), reg.read.end(), id) != reg.read.end()) return;
    reg.read.push_back(id);
  }
  settingsFile f;
  const settings& s = f.s;
  switch (readSettings(path, f)) {
    case readResult::kMissing:
      return;
    case readResult::kUnreadable:
      r.warning(std::string(a.name) + ": " + path +
                " could not be read as JSON (comments or a syntax error?): its hooks were not checked");
      return;
    case readResult::kRead:
      addHooks(a, s, path, reg);
      if (s.PluginEnabled == true) addAll(path + " (the plugin quarvo-hook@quarvo enabled)", reg);
      return;
  }
}

registration registrationOf(report& r, const agentSpec& a, const std::string& home, const std::string& cwd,
                            const env& e) {
  registration reg{std::vector<int>(a.events.size(), 0), {}, {}};
  if (a.program == "claude") {
    settingsRoute(r, a, home + "/.claude/settings.json", reg);
    settingsRoute(r, a, cwd + "/.claude/settings.json", reg);
    settingsRoute(r, a, cwd + "/.claude/settings.local.json", reg);
  } else if (a.program == "gemini") {
    settingsRoute(r, a, home + "/.gemini/settings.json", reg);
    settingsRoute(r, a, cwd + "/.gemini/settings.json", reg);
    const std::string ext = home + "/.gemini/extensions/quarvo-hook";
    if (statOf(ext)) {
      // A linked extension keeps only where it came from.
      settingsFile install;
      std::string from = ext;
      if (readSettings(ext + "/.gemini-extension-install.json", install) == readResult::kRead &&
          !install.s.Source.empty())
        from = install.s.Source.str();
      settingsFile hooks;
      if (readSettings(from + "/hooks/hooks.json", hooks) == readResult::kRead) {
        addHooks(a, hooks.s, ext + " (the extension)", reg);
      } else {
        r.warning("Gemini CLI: the extension in " + ext + " has no readable hooks/hooks.json");
      }
    }
  } else if (a.program == "copilot") {
    const std::string copilotHome =
        e.Getenv("COPILOT_HOME").empty() ? home + "/.copilot" : e.Getenv("COPILOT_HOME");
    settingsRoute(r, a, copilotHome + "/settings.json", reg);
    for (const std::string& name : entriesOf(cwd + "/.github/hooks")) {
      if (name.ends_with(".json")) settingsRoute(r, a, cwd + "/.github/hooks/" + name, reg);
    }
  } else if (a.program == "opencode") {
    for (const std::string& dir : {home + "/.config/opencode", cwd + "/.opencode"}) {
      for (const char* sub : {"/plugin", "/plugins"}) {
        for (const std::string& name : entriesOf(dir + sub)) {
          std::optional<std::string> text = readText(dir + sub + "/" + name);
          // The project's plugin starts `quarvo-hook opencode`.
          if (text && text->find("quarvo-hook") != std::string::npos &&
              text->find("opencode") != std::string::npos)
            addAll(dir + sub + "/" + name, reg);
        }
      }
    }
    for (const std::string& path : {home + "/.config/opencode/opencode.json", cwd + "/opencode.json"}) {
      settingsFile f;
      if (readSettings(path, f) != readResult::kRead) continue;
      for (const json::Str& p : f.s.Plugins) {
        if (p.str().find("quarvo") != std::string::npos) addAll(path + " (plugin)", reg);
      }
    }
  }
  return reg;
}

// Every executable `name` on PATH, in PATH's order, each file once.
std::vector<std::string> onPath(const env& e, std::string_view name) {
  std::vector<std::string> found;
  std::vector<std::pair<dev_t, ino_t>> seen;
  const std::string path = e.Getenv("PATH");
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find(':', at);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(at, end - at);
    at = end + 1;
    if (dir.empty()) dir = ".";
    const std::string file = dir + "/" + std::string(name);
    std::optional<struct stat> st = statOf(file);
    if (!st || !S_ISREG(st->st_mode) || ::access(file.c_str(), X_OK) != 0) continue;
    const std::pair<dev_t, ino_t> id{st->st_dev, st->st_ino};
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
    seen.push_back(id);
    found.push_back(file);
  }
  return found;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) out += (out.empty() ? "" : ", ") + s;
  return out;
}

void checkAgent(report& r, const agentSpec& a, const std::string& home, const std::string& cwd, const env& e) {
  const bool installed = !onPath(e, a.program).empty();
  const registration reg = registrationOf(r, a, home, cwd, e);
  const std::string name(a.name);
  if (reg.routes.empty()) {
    if (installed) {
      r.problem(name + ": installed, but the hook is not registered for it",
                "register it as the README's section for " + name + " says");
    } else {
      r.ok(name + ": not installed (no " + std::string(a.program) + " on PATH), nothing registered");
    }
    return;
  }
  std::vector<std::string> missing, twice;
  for (size_t i = 0; i < a.events.size(); ++i) {
    if (reg.counts[i] == 0) missing.emplace_back(a.events[i]);
    if (reg.counts[i] > 1) twice.emplace_back(a.events[i]);
  }
  std::string where = name + (installed ? "" : " (not on PATH)") + ": registered in " + joined(reg.routes);
  if (missing.empty() && twice.empty()) r.ok(where);
  if (!missing.empty()) {
    r.problem(where + "; events missing: " + joined(missing),
              "add them to the registration (the README's block for " + name + " has every one)");
  }
  if (!twice.empty()) {
    r.warning(where + "; registered more than once for " + joined(twice) +
              ": every such event runs the hook twice; keep one route");
  }
}

// --- The multiplexer ------------------------------------------------------------

// What `argv` prints on standard output within `ms` milliseconds; nothing
// when it cannot start, fails or takes longer (it is then killed).
std::optional<std::string> output(const std::vector<const char*>& argv, int ms) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> args;
  for (const char* a : argv) args.push_back(const_cast<char*>(a));
  args.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), ::environ);
  posix_spawn_file_actions_destroy(&actions);
  sys::closeFd(fds[1]);
  const sys::Fd in(fds[0]);
  if (rc != 0) return std::nullopt;
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  bool done = false;
  while (!done) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{in.get(), POLLIN, 0};
    if (::poll(&p, 1, int(left.count())) <= 0) continue;
    char buf[512];
    ssize_t n = sys::retry([&] { return ::read(in.get(), buf, sizeof buf); });
    if (n <= 0) done = true;
    if (n > 0 && text.size() < 4096) text.append(buf, size_t(n));
  }
  if (!done) ::kill(pid, SIGKILL);
  int status = 0;
  if (sys::retry([&] { return ::waitpid(pid, &status, 0); }) != pid || !done || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return std::nullopt;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void checkMultiplexer(report& r, const env& e) {
  switch (multiplexerOf(e.Getenv("TMUX"), e.Getenv("STY"))) {
    case multiplexer::kNone:
      r.ok("multiplexer: none (neither TMUX nor STY is set)");
      return;
    case multiplexer::kScreen:
      r.ok("multiplexer: GNU screen (STY is set): sequences go through its passthrough, in pieces");
      r.note("GNU screen needs no setting; a screen inside tmux is taken for tmux");
      return;
    case multiplexer::kTmux:
      break;
  }
  std::optional<std::string> value = output({"tmux", "show-options", "-gv", "allow-passthrough"}, 2000);
  if (!value) {
    r.warning("multiplexer: tmux (TMUX is set), but `tmux show-options -gv allow-passthrough` gave no answer");
  } else if (*value == "on" || *value == "all") {
    r.ok("multiplexer: tmux, allow-passthrough " + *value);
  } else {
    r.problem("multiplexer: tmux with allow-passthrough " + (value->empty() ? std::string("off") : *value) +
                  ": tmux drops every sequence",
              "put `set -g allow-passthrough on` in ~/.tmux.conf, then `tmux source-file ~/.tmux.conf`");
  }
}

// --- The snapshot store ---------------------------------------------------------

void checkStore(report& r, const std::string& state) {
  const std::string base = state + "/base";
  if (!statOf(base, false)) {
    r.ok("snapshots: none kept (" + base + " is not there yet)");
    return;
  }
  const int64_t now = ::time(nullptr);
  size_t sessions = 0, stale = 0;
  uintmax_t bytes = 0;
  for (const std::string& name : entriesOf(base)) {
    std::optional<struct stat> st = statOf(base + "/" + name, false);
    if (!st || !S_ISDIR(st->st_mode)) continue;
    ++sessions;
    if (now - int64_t(sys::modTime(*st).tv_sec) > kDaySeconds) ++stale;
    for (const std::string& file : entriesOf(base + "/" + name)) {
      std::optional<struct stat> f = statOf(base + "/" + name + "/" + file, false);
      if (f && S_ISREG(f->st_mode)) bytes += uintmax_t(f->st_size);
    }
  }
  std::string line = "snapshots: " + std::to_string(sessions) + " session(s), " + std::to_string(bytes) +
                     " bytes in " + base;
  if (stale == 0) return r.ok(line);
  r.warning(line + "; " + std::to_string(stale) +
            " unchanged for over a day (swept when any session opens)");
}

}  // namespace

bool doctorReport(const env& e, const std::string& cwd, std::string& out) {
  report r(out);
  // The program.
  const std::vector<std::string> hooks = onPath(e, "quarvo-hook");
  const std::string version = "quarvo-hook " + std::string(kVersion);
  if (hooks.empty()) {
    r.problem(version + ", but no quarvo-hook on PATH: agents cannot start it",
              "install it into a folder on PATH, such as /usr/local/bin");
  } else if (hooks.size() > 1) {
    r.warning(version + "; " + std::to_string(hooks.size()) + " quarvo-hook on PATH: " + joined(hooks) +
              "; agents start the first");
  } else {
    r.ok(version + ", the one on PATH: " + hooks[0]);
  }

  // HOME and the state directory.
  std::optional<std::string> home = e.HomeDir();
  bool reachable = false;
  if (!home || home->empty()) {
    r.problem("HOME is not set: the hook sends nothing", "run the agent with HOME set");
    return false;
  }
  const std::string state = sys::joinPath(*home, ".quarvo");
  std::optional<struct stat> st = statOf(state);
  const sys::Fd stateFd(sys::openDirPath(state.c_str()));
  if (!st) {
    r.problem("state directory: " + state + " is missing, so the hook sends nothing",
              "start the terminal, which makes it when its link is up; to test without it: mkdir -m 700 " + state);
  } else if (!S_ISDIR(st->st_mode) || !stateFd.ok()) {
    r.problem("state directory: " + state + " is not a directory that can be opened", "remove it and restart the terminal");
  } else {
    const bool link = statOf(state, false) && S_ISLNK(statOf(state, false)->st_mode);
    std::string line = "state directory: " + state + (link ? " (a link to a directory)" : "");
    if (st->st_uid != ::getuid()) {
      r.problem(line + " belongs to another user (uid " + std::to_string(st->st_uid) + ")",
                "chown it to yourself or remove it and restart the terminal");
    } else if (st->st_mode & (S_IWGRP | S_IWOTH)) {
      r.problem(line + " can be written by others: they could plant what the hook reads",
                "chmod go-w " + state);
    } else {
      r.ok(line);
    }

    // The channel, as a hook run decides it.
    const std::string termProgram = e.Getenv("TERM_PROGRAM");
    const bool consults = terminalAllowed(termProgram);
    const bool listening = consults && linkListening(stateFd.get());
    const std::string shown = termProgram.empty() ? "unset" : "\"" + termProgram + "\"";
    if (!consults) {
      r.warning("TERM_PROGRAM is " + shown + ": the link is not consulted (only for unset, tmux, screen or Quarvo)");
    } else {
      r.ok("TERM_PROGRAM is " + shown + ": the link is consulted");
    }
    std::optional<struct stat> sock = statOf(state + "/link.sock");
    if (!sock) {
      r.warning("link.sock is missing: the terminal's link is not up");
    } else if (!S_ISSOCK(sock->st_mode)) {
      r.problem("link.sock is not a socket: the link counts as down", "remove " + state + "/link.sock and restart the terminal");
    } else {
      r.ok("link.sock is a socket: the link is up");
    }

    const bool always = serverMode(stateFd.get());
    std::optional<struct stat> conf = statOf(state + "/hook.conf", false);
    if (!conf) {
      r.ok("hook.conf: none (lines only when the link is up)");
    } else if (S_ISLNK(conf->st_mode)) {
      r.warning("hook.conf is a symbolic link: it is ignored");
    } else if (!S_ISREG(conf->st_mode) || uintmax_t(conf->st_size) > kMaxConf) {
      r.warning("hook.conf is not a regular file of at most 4096 bytes: it is ignored");
    } else {
      r.ok(std::string("hook.conf: always = ") + (always ? "1: lines are sent, unsigned, even without a link"
                                                          : "off"));
    }

    std::optional<linkKey> key = readKey(stateFd.get());
    std::optional<struct stat> keySt = statOf(state + "/link.key");
    if (!keySt) {
      if (listening) r.warning("link.key is missing: lines go out unsigned, and the terminal may drop them");
    } else if (!key) {
      r.problem("link.key is " + std::to_string(keySt->st_size) + " bytes, not 32: lines go out unsigned",
                "restart the terminal, which writes the key");
    } else if (keySt->st_mode & (S_IRGRP | S_IROTH)) {
      r.warning("link.key can be read by others, who could then sign lines: chmod 600 " + state + "/link.key");
    } else {
      r.ok("link.key: 32 bytes");
    }

    if (listening) {
      reachable = true;
      r.ok(std::string("channel: linked, lines are sent") + (key ? " signed" : " unsigned"));
    } else if (always) {
      reachable = true;
      r.ok("channel: not linked, but always = 1: lines are sent unsigned");
    } else {
      r.problem("channel: not linked and always is off: the hook sends nothing",
                consults ? "start the terminal so that its link is up (link.sock)"
                         : "run the agent in the terminal (TERM_PROGRAM Quarvo), or set `always = 1` in " + state +
                               "/hook.conf to test");
    }
  }

  checkMultiplexer(r, e);
  for (const agentSpec& a : kAgentSpecs) checkAgent(r, a, *home, cwd, e);
  if (st && S_ISDIR(st->st_mode)) checkStore(r, state);

  out += reachable ? "verdict: a hook run here would send its line to the terminal\n"
                   : "verdict: nothing would reach the terminal; see the problems above\n";
  return reachable;
}

std::string probeSequences(const env& e) {
  std::optional<std::string> home = e.HomeDir();
  if (!home || home->empty()) return {};
  const sys::Fd state(sys::openDirPath(sys::joinPath(*home, ".quarvo").c_str()));
  if (!state.ok()) return {};
  const bool linked = terminalAllowed(e.Getenv("TERM_PROGRAM")) && linkListening(state.get());
  if (!linked && !serverMode(state.get())) return {};
  std::optional<linkKey> key;
  if (linked) key = readKey(state.get());
  const multiplexer m = multiplexerOf(e.Getenv("TMUX"), e.Getenv("STY"));
  std::string out;
  for (std::string_view code : {"open", "close"}) {
    payload p;
    p.V = 1;
    p.E = code;
    p.S = "quarvo-doctor-probe";
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) != nullptr) p.C = cwd;
    const linkKey* k = key ? &*key : nullptr;
    if (!shedToFit(p, k)) continue;
    if (std::optional<std::string> seq = encodeSequence(p, k)) appendWrapped(out, m, *seq);
  }
  return out;
}

int doctor(const std::vector<std::string_view>& args, byteSink& out, const env& e, byteSink* terminal) {
  char cwd[4096];
  const std::string dir = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
  std::string report = "quarvo-hook doctor\n";
  const bool reachable = doctorReport(e, dir, report);
  if (args.size() > 1 && args[1] == "--probe") {
    const std::string probe = probeSequences(e);
    if (probe.empty() || terminal == nullptr) {
      report += "probe: nothing sent (no line would be sent)\n";
    } else {
      terminal->write(probe);
      report +=
          "probe: a session \"quarvo-doctor-probe\" opened and closed was sent to the controlling terminal; "
          "the terminal shows it if it receives it\n";
    }
  }
  out.write(report);
  return reachable ? 0 : 1;
}

}  // namespace quarvo
