/*
 * Produces the text report of `doctor`. Each check appends tagged lines to a shared report, which
 * counts problems and those that stop every line, and the verdict follows from those counts.
 * doctorReport runs the checks in order: the program on PATH, HOME, the state directory, the
 * channel (TERM_PROGRAM, link.sock, hook.conf, link.key), the multiplexer, each agent's
 * registration and then the snapshot store, reusing one state directory descriptor. doctor checks
 * its arguments, builds the report and, with --probe, writes an open and a close sequence for a
 * probe session to the terminal. The exit status is 0 for a positive verdict, 1 otherwise and 2
 * for an unknown argument.
 */
#include "doctor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "agents/rows.h"
#include "channel.h"
#include "hook_command.h"
#include "install/folder_trust.h"
#include "install/registration.h"
#include "link_unix.h"
#include "snapshots.h"
#include "sys.h"
#include "terminal.h"
#include "usage.h"

namespace quarvo {

namespace {

// Seconds in a day: a stored session is stale once its modification time is older than this.
constexpr int64_t kDaySeconds = 24 * 3600;

// The lines of the report and the problems among them: a problem that stops
// every line (`stopsAll`) makes the verdict negative; any problem makes the
// exit status 1.
class report {
 public:
  explicit report(std::string& out) : out_(out) {}
  void ok(std::string_view what) { line("ok      ", what); }
  void warning(std::string_view what) { line("warning ", what); }
  // A problem that stops every line is counted in both totals, so fatal() never exceeds
  // problems().
  void problem(std::string_view what, std::string_view todo, bool stopsAll = false) {
    line("problem ", what);
    // The remedy line is indented to the width of the eight-character tags, under the message
    // text.
    out_ += "        -> ";
    out_ += todo;
    out_ += '\n';
    ++problems_;
    if (stopsAll) ++fatal_;
  }
  void note(std::string_view what) { line("        ", what); }
  int problems() const { return problems_; }
  int fatal() const { return fatal_; }

 private:
  void line(std::string_view tag, std::string_view what) {
    out_ += tag;
    out_ += what;
    out_ += '\n';
  }
  std::string& out_;
  int problems_ = 0;
  int fatal_ = 0;
};

// With follow false, lstat describes a symbolic link itself rather than its target. Any failure, a
// missing path included, gives nothing.
std::optional<struct stat> statOf(const std::string& path, bool follow = true) {
  struct stat st;
  const int rc = sys::retry([&] {
    return follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  });
  if (rc != 0) return std::nullopt;
  return st;
}

// --- The agents ---------------------------------------------------------------

// How often each of the agent's events runs the hook, over its routes.
struct registration {
  std::vector<int> counts;
  std::vector<std::string> routes;  // where it is registered
};

// Reads every route of `a`, the user's under `home` and the project's under
// `cwd`, into one registration, saying what could not be read. A route that
// is a file or folder read already (the project is HOME) is read once.
registration registrationOf(report& r, const agent& a, const std::string& home, const std::string& cwd,
                            const env& e) {
  // The counts are indexed in parallel with a.events.
  registration reg{std::vector<int>(a.events.size(), 0), {}};
  std::vector<std::pair<dev_t, ino_t>> read;
  for (const route& rt : a.routes) {
    const std::optional<std::string> place = routePath(rt, scopeOf(rt, home, cwd, e));
    if (!place) continue;
    // Routes are told apart by device and inode, so two paths to one file are read once. A path
    // that cannot be stat'ed is not recorded and is read every time.
    if (std::optional<struct stat> st = statOf(*place)) {
      const std::pair<dev_t, ino_t> id{st->st_dev, st->st_ino};
      if (std::find(read.begin(), read.end(), id) != read.end()) continue;
      read.push_back(id);
    }
    // readRoute's counts are indexed like a.events and are added event by event.
    const routeHolding h = readRoute(a, rt, *place);
    for (const std::string& u : h.warnings) r.warning(std::string(a.name) + ": " + u);
    for (size_t i = 0; i < reg.counts.size(); ++i) reg.counts[i] += h.counts[i];
    reg.routes.insert(reg.routes.end(), h.places.begin(), h.places.end());
  }
  return reg;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  // The separator goes only between items, and an empty list gives "".
  for (const std::string& s : items) out += (out.empty() ? "" : ", ") + s;
  return out;
}

// The line for the agent's trust in the folder `cwd`, where the hook is
// registered in a settings file (`bySettings`) or by its extension alone;
// false when it runs no hook there. Such an agent runs the hooks of settings
// files only in a trusted folder; an extension's hooks are not held back the
// same way.
bool checkFolderTrust(report& r, const agent& a, const env& e, const std::string& home, const std::string& cwd,
                      bool bySettings) {
  const folderTrust t = folderTrustOf(*a.folderTrust, e, home, cwd);
  const std::string name(a.name), command(a.command);
  // Only an untrusted folder with a settings-file registration returns false. Every other state
  // still lets the hook run, with at most a warning.
  switch (t.state) {
    case trustState::kTrusted:
      return true;
    case trustState::kUntrusted:
      if (!bySettings) {
        r.warning(name + " does not trust " + cwd + " (" + t.why +
                  "): it runs no hook of a settings file there; the extension's are not held back the same way");
        return true;
      }
      r.problem(name + " does not trust " + cwd + " (" + t.why + "): it runs no hook of a settings file there",
                "trust the folder in " + name + " (" + std::string(a.folderTrust->trustCommand) +
                    "), or register the hook through the extension: quarvo-hook uninstall " + command +
                    " && quarvo-hook install --extension " + command);
      return false;
    case trustState::kUnasked:
      r.warning(name + " has not been told whether to trust " + cwd + " (" + t.why +
                "): it asks when it starts there, and runs no hook until the folder is trusted");
      return true;
    case trustState::kUnknown:
      r.warning(name + "'s trust in " + cwd + " could not be checked: " + t.why);
      return true;
  }
  // Reached only for a state outside the listed cases.
  return true;
}

// The line for the agent's process that takes later sessions where no
// terminal is, when it runs.
void checkTakeover(report& r, const agent& a) {
  const std::optional<std::vector<pid_t>> pids = sys::ownProcessesWithArgument(a.takeover->argument);
  // A failed lookup and no matching process both give no line.
  if (!pids || pids->empty()) return;
  std::string ids;
  for (pid_t p : *pids) ids += " " + std::to_string(p);
  const std::string what(a.takeover->what);
  r.problem(what + " is running (process" + ids + "): every " + std::string(a.name) +
                " session started while it runs has its hooks run there, where no terminal is, so none of its "
                "events shows",
            "end it (kill" + ids + "), " + std::string(a.takeover->remedy));
}

// The agent's line; true when it runs the hook here.
bool checkAgent(report& r, const agent& a, const std::string& home, const std::string& cwd, const env& e) {
  // The registration is read whether or not the program is on PATH, so a registration without the
  // program is still reported.
  const bool installed = !sys::onPath(e.Getenv("PATH"), a.program).empty();
  const registration reg = registrationOf(r, a, home, cwd, e);
  const std::string name(a.name);
  const std::string install = "quarvo-hook install " + std::string(a.command);
  // With no route the agent does not count as running the hook, even when it is installed.
  if (reg.routes.empty()) {
    if (installed) {
      r.problem(name + ": installed, but the hook is not registered for it", install);
    } else {
      r.ok(name + ": not installed (no " + std::string(a.program) + " on PATH), nothing registered");
    }
    return false;
  }
  std::vector<std::string> missing, twice;
  // An event lands in at most one list: missing when its count is 0, twice when it is 2 or more.
  for (size_t i = 0; i < a.events.size(); ++i) {
    if (reg.counts[i] == 0) missing.emplace_back(a.events[i]);
    if (reg.counts[i] > 1) twice.emplace_back(a.events[i]);
  }
  std::string where = name + (installed ? "" : " (not on PATH)") + ": registered in " + joined(reg.routes);
  // The ok line is given only when neither list has entries. The same `where` text leads each of
  // the other lines.
  if (missing.empty() && twice.empty()) r.ok(where);
  if (!missing.empty()) {
    r.problem(where + "; events missing: " + joined(missing),
              install + " (it brings the registration up to date)");
  }
  if (!twice.empty()) {
    r.warning(where + "; registered more than once for " + joined(twice) +
              ": every such event runs the hook twice; keep one route");
  }
  // Codex keeps its trust as a hash per hook in its config.toml, in a form not
  // established here: the step is said, not checked.
  if (!a.trustStep.empty()) r.note(std::string(a.trustStep) + " (whether you have cannot be read from here)");
  if (a.takeover != nullptr) checkTakeover(r, a);
  if (a.folderTrust != nullptr) {
    // Any route not ending in " (the extension)" counts as a settings file, so one such route is
    // enough to make the trust a problem.
    const bool bySettings = std::any_of(reg.routes.begin(), reg.routes.end(),
                                        [](const std::string& rt) { return !rt.ends_with(" (the extension)"); });
    return checkFolderTrust(r, a, e, home, cwd, bySettings);
  }
  return true;
}

// --- The multiplexer ------------------------------------------------------------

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
  // Only tmux reaches this point. The global value is asked for with a limit of 2000 passed to
  // sys::output, and no answer is only a warning.
  std::optional<std::string> value = sys::output({"tmux", "show-options", "-gv", "allow-passthrough"}, 2000);
  if (!value) {
    r.warning("multiplexer: tmux (TMUX is set), but `tmux show-options -gv allow-passthrough` gave no answer");
  } else if (*value == "on" || *value == "all") {
    r.ok("multiplexer: tmux, allow-passthrough " + *value);
  } else {
    r.problem("multiplexer: tmux with allow-passthrough " + (value->empty() ? std::string("off") : *value) +
                  ": tmux drops every sequence",
              "put `set -g allow-passthrough on` in ~/.tmux.conf, then `tmux source-file ~/.tmux.conf`", true);
  }
}

// --- The snapshot store ---------------------------------------------------------

void checkStore(report& r, const std::string& state, int stateFd) {
  const std::string base = state + "/base";
  // lstat, so a symbolic link at base still counts as present.
  if (!statOf(base, false)) {
    r.ok("snapshots: none kept (" + base + " is not there yet)");
    return;
  }
  const int64_t now = ::time(nullptr);
  size_t stale = 0;
  uintmax_t bytes = 0;
  const std::vector<storedSession> sessions = listStore(stateFd);
  for (const storedSession& s : sessions) {
    // For example, now 100000 and modified 10000 gives 90000 > 86400, so the session is stale.
    if (now - int64_t(s.modified.tv_sec) > kDaySeconds) ++stale;
    bytes += s.bytes;
  }
  std::string line = "snapshots: " + std::to_string(sessions.size()) + " session(s), " + std::to_string(bytes) +
                     " bytes in " + base;
  // Returns the void result of ok(), which ends the check without a warning.
  if (stale == 0) return r.ok(line);
  r.warning(line + "; " + std::to_string(stale) +
            " unchanged for over a day (swept when any session opens)");
}

// --- The program and the channel --------------------------------------------------

void checkProgram(report& r, const env& e) {
  // Every match in PATH order; more than one is only a warning, since the first is the one
  // started.
  const std::vector<std::string> hooks = sys::onPath(e.Getenv("PATH"), "quarvo-hook");
  const std::string version = "quarvo-hook " + std::string(kVersion);
  if (hooks.empty()) {
    r.problem(version + ", but no quarvo-hook on PATH: agents cannot start it",
              "install it into a folder on PATH, such as /usr/local/bin", true);
  } else if (hooks.size() > 1) {
    r.warning(version + "; " + std::to_string(hooks.size()) + " quarvo-hook on PATH: " + joined(hooks) +
              "; agents start the first");
  } else {
    r.ok(version + ", the one on PATH: " + hooks[0]);
  }
}

// The state directory's line; true when it is a directory that opened.
bool checkState(report& r, const std::string& state, const std::optional<struct stat>& st, bool opened) {
  if (!st) {
    r.problem("state directory: " + state + " is missing, so the hook sends nothing",
              "start the terminal, which makes it when its link is up; to test without it: mkdir -m 700 " + state,
              true);
    return false;
  }
  // A directory that could not be opened is as fatal as a non-directory.
  if (!S_ISDIR(st->st_mode) || !opened) {
    r.problem("state directory: " + state + " is not a directory that can be opened", "remove it and restart the terminal",
              true);
    return false;
  }
  // st followed links, so this lstat tells whether the path itself is a symbolic link. The owner
  // and mode checked below are the target's.
  const bool link = statOf(state, false) && S_ISLNK(statOf(state, false)->st_mode);
  std::string line = "state directory: " + state + (link ? " (a link to a directory)" : "");
  // Ownership is checked before write permission, and only the first of the two is reported.
  if (st->st_uid != ::getuid()) {
    r.problem(line + " belongs to another user (uid " + std::to_string(st->st_uid) + ")",
              "chown it to yourself or remove it and restart the terminal");
  } else if (st->st_mode & (S_IWGRP | S_IWOTH)) {
    r.problem(line + " can be written by others: they could plant what the hook reads",
              "chmod go-w " + state);
  } else {
    r.ok(line);
  }
  return true;
}

// TERM_PROGRAM's line; true when a hook run consults the link under it.
bool checkTermProgram(report& r, const env& e) {
  const std::string termProgram = e.Getenv("TERM_PROGRAM");
  const bool consults = terminalAllowed(termProgram);
  const std::string shown = termProgram.empty() ? "unset" : "\"" + termProgram + "\"";
  if (!consults) {
    r.warning("TERM_PROGRAM is " + shown + ": the link is not consulted (only for unset, tmux, screen or Quarvo)");
  } else {
    r.ok("TERM_PROGRAM is " + shown + ": the link is consulted");
  }
  return consults;
}

// link.sock's line.
void checkLinkSocket(report& r, const std::string& state) {
  // Follows links, so a link to a socket counts as a socket.
  std::optional<struct stat> sock = statOf(state + "/link.sock");
  if (!sock) {
    r.warning("link.sock is missing: the terminal's link is not up");
  } else if (!S_ISSOCK(sock->st_mode)) {
    r.problem("link.sock is not a socket: the link counts as down", "remove " + state + "/link.sock and restart the terminal");
  } else {
    r.ok("link.sock is a socket: the link is up");
  }
}

// hook.conf's line; true when it says `always = 1`.
bool checkConf(report& r, const std::string& state, int stateFd) {
  // The returned value comes from serverMode alone; the lstat below only chooses the explanation
  // shown.
  const bool always = serverMode(stateFd);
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
  return always;
}

// link.key's line; true when a hook run would sign with it.
bool checkKey(report& r, const std::string& state, int stateFd, bool listening) {
  std::optional<linkKey> key = readKey(stateFd);
  std::optional<struct stat> keySt = statOf(state + "/link.key");
  // A missing key is only worth a warning when the link is listening, since only then would lines
  // be signed.
  if (!keySt) {
    if (listening) r.warning("link.key is missing: lines go out unsigned, and the terminal may drop them");
  } else if (!key) {
    // Any existing link.key that readKey rejects is reported with its size from stat.
    r.problem("link.key is " + std::to_string(keySt->st_size) + " bytes, not 32: lines go out unsigned",
              "restart the terminal, which writes the key");
  } else if (keySt->st_mode & (S_IRGRP | S_IROTH)) {
    r.warning("link.key can be read by others, who could then sign lines: chmod 600 " + state + "/link.key");
  } else {
    r.ok("link.key: 32 bytes");
  }
  // Signing depends on readKey alone; the permission warning does not stop it.
  return key.has_value();
}

// The channel's line, from what the checks above found; true when a hook run
// would send.
bool channelLine(report& r, const std::string& state, bool consults, bool listening, bool always, bool signs) {
  // The link takes precedence over `always`; without it, lines go out unsigned.
  if (listening) {
    r.ok(std::string("channel: linked, lines are sent") + (signs ? " signed" : " unsigned"));
    return true;
  }
  if (always) {
    r.ok("channel: not linked, but always = 1: lines are sent unsigned");
    return true;
  }
  r.problem("channel: not linked and always is off: the hook sends nothing",
            consults ? "start the terminal so that its link is up (link.sock)"
                     : "run the agent in the terminal (TERM_PROGRAM Quarvo), or set `always = 1` in " + state +
                           "/hook.conf to test",
            true);
  return false;
}

// The link, hook.conf, the key and the channel they make, as a hook run
// decides it; true when a hook run would send.
bool checkChannel(report& r, const env& e, const std::string& state, int stateFd) {
  const bool consults = checkTermProgram(r, e);
  // The link is probed only when consulted, as openChannel does.
  const bool listening = consults && linkListening(stateFd);
  checkLinkSocket(r, state);
  const bool always = checkConf(r, state, stateFd);
  const bool signs = checkKey(r, state, stateFd, listening);
  return channelLine(r, state, consults, listening, always, signs);
}

// The verdict's line; true when a hook run would send its line and nothing is
// to be fixed.
bool verdict(const report& r, std::string& out) {
  // Fatal problems outrank the count: 1 fatal among 3 problems gives the "nothing would reach"
  // line.
  if (r.fatal() > 0) {
    out += "verdict: nothing would reach the terminal; see the problems above\n";
    return false;
  }
  if (r.problems() > 0) {
    out += "verdict: a hook run here would send its line to the terminal, but " + std::to_string(r.problems()) +
           (r.problems() == 1 ? " problem above needs" : " problems above need") + " fixing\n";
    return false;
  }
  out += "verdict: a hook run here would send its line to the terminal\n";
  return true;
}

}  // namespace

bool doctorReport(const env& e, const std::string& cwd, std::string& out) {
  report r(out);
  checkProgram(r, e);
  std::optional<std::string> home = e.HomeDir();
  if (!home || home->empty()) {
    r.problem("HOME is not set: the hook sends nothing", "run the agent with HOME set", true);
    // Without HOME no state directory can be found, so the remaining checks are skipped.
    return verdict(r, out);
  }
  const std::string state = sys::joinPath(*home, ".quarvo");
  const std::optional<struct stat> st = statOf(state);
  const sys::Fd stateFd(sys::openDirPath(state.c_str()));
  // checkState gets the followed stat and whether the open succeeded, and reports either one
  // failing.
  const bool opened = checkState(r, state, st, stateFd.ok());
  if (opened) checkChannel(r, e, state, stateFd.get());
  checkMultiplexer(r, e);
  int running = 0;
  // Every agent is checked even after one runs, and running counts those that would start the hook
  // here.
  for (const agent& a : agents()) running += checkAgent(r, a, *home, cwd, e) ? 1 : 0;
  if (running == 0) {
    r.problem("no agent runs the hook here: nothing starts it",
              "quarvo-hook install (registers it with every agent on PATH), or quarvo-hook install AGENT", true);
  }
  // The store is listed only when the state path resolves to a directory.
  if (st && S_ISDIR(st->st_mode)) checkStore(r, state, stateFd.get());
  return verdict(r, out);
}

std::string probeSequences(const env& e) {
  std::optional<channel> ch = openChannel(e);
  if (!ch) return {};
  const multiplexer m = multiplexerOf(e.Getenv("TMUX"), e.Getenv("STY"));
  std::string out;
  // An open and then a close for the same probe session, each wrapped for the multiplexer.
  for (std::string_view code : {"open", "close"}) {
    payload p;
    p.V = 1;
    p.E = code;
    p.S = "quarvo-doctor-probe";
    // If getcwd fails, the probe's C stays unset.
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) != nullptr) p.C = cwd;
    // The key is read on the first pass and cached by the channel for the second.
    const linkKey* k = ch->key();
    // A payload that shedToFit cannot fit is left out, and the other code is still tried.
    if (!shedToFit(p, k)) continue;
    if (std::optional<std::string> seq = encodeSequence(p, k)) appendWrapped(out, m, *seq);
  }
  return out;
}

int doctor(const std::vector<std::string_view>& args, byteSink& out, const env& e, byteSink* terminal) {
  // args[0] is "doctor"; --probe is the only argument taken, and it may repeat.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--probe") continue;
    const std::string message = "quarvo-hook doctor: unknown argument " + std::string(args[i]) + "\n" +
                                std::string(commandUsage("doctor"));
    sys::writeAll(STDERR_FILENO, message);
    return 2;
  }
  char cwd[4096];
  // "." stands in when the working directory cannot be found.
  const std::string dir = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
  std::string report = "quarvo-hook doctor\n";
  const bool reachable = doctorReport(e, dir, report);
  // After the loop above, any further argument is --probe, so more than one argument asks for the
  // probe.
  if (args.size() > 1) {
    const std::string probe = probeSequences(e);
    // The probe is empty when no channel opens or no sequence fits.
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
  // The exit status follows the verdict, so any problem gives 1.
  return reachable ? 0 : 1;
}

}  // namespace quarvo
