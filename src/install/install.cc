#include "install/install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "install/folder_trust.h"
#include "install/plan.h"
#include "install/text_diff.h"
#include "sys.h"

namespace quarvo {

namespace {

constexpr std::string_view kUsage =
    "usage: quarvo-hook install [--dry-run] [--project DIR] [--extension] [AGENT...]\n"
    "       quarvo-hook uninstall [--dry-run] [--project DIR] [AGENT...]\n";

std::string agentList() {
  std::string names;
  for (const agent& a : agents()) names += (names.empty() ? "" : ", ") + std::string(a.command);
  return names;
}

// Makes the plan's changes; the error that stopped them, if one did.
std::optional<std::string> apply(const agentPlan& plan) {
  for (const fileChange& c : plan.changes) {
    if (c.after) {
      if (std::optional<std::string> e = writeWhole(c.before, *c.after)) return e;
    } else if (std::optional<std::string> e = removePath(c.before.target)) {
      return e;
    }
  }
  for (const std::string& d : plan.dirs) removeEmptyDir(d);
  return std::nullopt;
}

// Removes the plan's folders that install may have made, when empty; those
// that went.
std::vector<std::string> removeMadeDirs(const agentPlan& plan) {
  std::vector<std::string> gone;
  for (const std::string& d : plan.madeDirs) {
    if (!pathExists(d)) continue;
    removeEmptyDir(d);
    if (!pathExists(d)) gone.push_back(d);
  }
  return gone;
}

std::string diffOf(const fileChange& c) {
  const std::string from = c.before.exists ? c.before.target : "/dev/null";
  const std::string to = c.after ? c.before.target : "/dev/null";
  return unifiedDiff(c.before.text, c.after.value_or(""), from, to);
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) out += (out.empty() ? "" : "; ") + s;
  return out;
}

// What to know when the agent `a` does not trust the folder a hook of its
// settings would run in: the project's with --project, else the working
// directory. Empty when it does, or when that cannot be told.
std::string trustNote(const agent& a, const env& e, const installScope& scope, const std::string& cwd) {
  const std::string dir = scope.project.value_or(cwd);
  const folderTrust t = folderTrustOf(*a.folderTrust, e, scope.home, dir);
  const std::string name(a.name);
  if (t.state == trustState::kUntrusted) {
    return name + ": note: it does not trust " + dir + " (" + t.why +
           ") and runs no hook of a settings file there; trust the folder in " + name + " (" +
           std::string(a.folderTrust->trustCommand) + ") to see its events\n";
  }
  if (t.state == trustState::kUnasked && scope.project) {
    return name + ": note: it has not been told to trust " + dir +
           "; it asks when it starts there and runs no hook until the folder is trusted\n";
  }
  return "";
}

// What the command line asks for.
struct request {
  bool install = false;
  installOptions opts;
  installScope scope;
  std::vector<const agent*> named;  // the agents named, each once
};

// Reads the command line into `req`; false (with the message on `err`) when
// it asks for something that cannot be, true with the usage on `out` and
// nothing to do for --help.
bool readArgs(const std::vector<std::string_view>& args, const std::string& cwd, request& req, bool& help,
              byteSink& out, byteSink& err) {
  const std::string me = "quarvo-hook " + std::string(args[0]) + ": ";
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a == "--dry-run" || a == "-n") {
      req.opts.dryRun = true;
    } else if (a == "--extension" && req.install) {
      req.opts.extension = true;
    } else if (a == "--project" || a.starts_with("--project=")) {
      std::string_view dir = a == "--project" ? (i + 1 < args.size() ? args[++i] : "") : a.substr(10);
      if (dir.empty()) {
        err.write(me + "--project needs a folder\n" + std::string(kUsage));
        return false;
      }
      req.scope.project = dir.front() == '/' ? sys::cleanPath(dir) : sys::joinPath(cwd, dir);
    } else if (a == "--help" || a == "-h") {
      out.write(kUsage);
      help = true;
      return true;
    } else if (a.starts_with("-")) {
      err.write(me + "unknown option " + std::string(a) + "\n" + std::string(kUsage));
      return false;
    } else if (const agent* row = findAgent(a); row == nullptr) {
      err.write(me + "no agent named \"" + std::string(a) + "\" (one of: " + agentList() + ")\n");
      return false;
    } else if (std::find(req.named.begin(), req.named.end(), row) == req.named.end()) {
      req.named.push_back(row);
    }
  }
  return true;
}

// Where the run reads and writes: HOME, and the project folder when named;
// false (with the message on `err`) when one is missing.
bool findPlaces(const env& e, const std::string& me, request& req, byteSink& err) {
  std::optional<std::string> home = e.HomeDir();
  if (!home || home->empty()) {
    err.write(me + "HOME is not set: the agents' settings cannot be found\n");
    return false;
  }
  req.scope.home = *home;
  req.scope.e = &e;
  if (req.scope.project && !pathExists(*req.scope.project)) {
    err.write(me + "the project folder " + *req.scope.project + " is not there\n");
    return false;
  }
  return true;
}

// The agents a run without names goes over: every agent for uninstall, the
// agents on PATH for install.
std::vector<const agent*> agentsFound(const env& e, bool install) {
  std::vector<const agent*> found;
  for (const agent& a : agents()) {
    if (!install || !sys::onPath(e.Getenv("PATH"), a.program).empty()) found.push_back(&a);
  }
  return found;
}

// Plans, makes (or with --dry-run shows) and reports the changes for agent
// `a`; false when it failed.
bool runAgent(const agent& a, const request& req, bool chosen, const env& e, const std::string& cwd,
              const std::string& me, byteSink& out, byteSink& err) {
  const agentPlan plan = req.install ? planInstall(a, req.scope, req.opts) : planUninstall(a, req.scope, req.opts);
  const std::string name(a.name);
  if (plan.outOfScope) {
    // Named, it is an error; else only the agents that have such settings speak.
    if (chosen) err.write(me + name + ": " + joined(plan.said) + "\n");
    return !chosen;
  }
  if (!plan.errors.empty()) {
    for (const std::string& x : plan.errors) err.write(me + name + ": " + x + "\n");
    out.write(name + ": nothing changed\n");
    return false;
  }
  std::string line = name + ": " + joined(plan.said) + "\n";
  if (req.install && !a.trustStep.empty()) line += name + ": " + std::string(a.trustStep) + "\n";
  // What could not be done while the rest was: said, and a failure.
  for (const std::string& x : plan.notDone) err.write(me + name + ": " + x + "\n");
  if (req.opts.dryRun) {
    for (const fileChange& c : plan.changes) line += diffOf(c);
    out.write(line);
    return plan.notDone.empty();
  }
  if (std::optional<std::string> x = apply(plan)) {
    err.write(me + name + ": " + *x + "\n");
    return false;
  }
  const std::vector<std::string> gone = removeMadeDirs(plan);
  if (!gone.empty()) {
    line.pop_back();
    line += "; removed the empty " + std::string(gone.size() == 1 ? "folder " : "folders ") + joined(gone) + "\n";
  }
  if (req.install && a.folderTrust != nullptr && !req.opts.extension) line += trustNote(a, e, req.scope, cwd);
  out.write(line);
  return plan.notDone.empty();
}

}  // namespace

int installCommand(const std::vector<std::string_view>& args, byteSink& out, byteSink& err, const env& e,
                   const std::string& cwd) {
  const std::string me = "quarvo-hook " + std::string(args.at(0)) + ": ";
  request req;
  req.install = args[0] == "install";
  bool help = false;
  if (!readArgs(args, cwd, req, help, out, err)) return 1;
  if (help) return 0;
  if (!findPlaces(e, me, req, err)) return 1;
  const bool chosen = !req.named.empty();
  const std::vector<const agent*> run = chosen ? req.named : agentsFound(e, req.install);
  if (run.empty()) {
    std::string programs;
    for (const agent& a : agents()) programs += (programs.empty() ? "" : ", ") + std::string(a.program);
    out.write("no agent found on PATH (looked for " + programs +
              "); name one to register the hook all the same: quarvo-hook install AGENT\n");
    return 0;
  }
  bool failed = false;
  for (const agent* a : run) failed = !runAgent(*a, req, chosen, e, cwd, me, out, err) || failed;
  return failed ? 1 : 0;
}

namespace {

class stderrSink final : public byteSink {
 public:
  void write(std::string_view bytes) override { sys::writeAll(STDERR_FILENO, bytes); }
};

}  // namespace

int installMain(const std::vector<std::string_view>& args, byteSink& out, const env& e) {
  char buf[4096];
  const std::string cwd = ::getcwd(buf, sizeof buf) != nullptr ? buf : ".";
  stderrSink err;
  try {
    return installCommand(args, out, err, e, cwd);
  } catch (const std::exception& x) {
    err.write("quarvo-hook " + std::string(args.at(0)) + ": " + x.what() + "\n");
  }
  return 1;
}

}  // namespace quarvo
