/*
 * Finds, plans and removes the one-file-per-event hooks of a folder. hookFilesIn sorts each
 * event's file into a kind by its text and mode, and the two planners and hookFilesHold all decide
 * from those kinds. The planners only append to the agentPlan they are given and write nothing
 * themselves.
 */
#include "install/hook_files.h"

#include <sys/stat.h>

#include "hook_command.h"

namespace quarvo {

namespace {

constexpr std::string_view kShebang = "#!/bin/sh";

// The next line of `text` from `*at` on, without its line end.
std::string_view nextLine(std::string_view text, size_t* at) {
  // The line runs to the next line feed, or to the end when there is none, and `*at` moves past
  // it; a trailing carriage return is dropped so CRLF files match too: "a\r\nb" from 0 gives "a"
  // with *at at 3, then "b" with *at at 5.
  const size_t end = text.find('\n', *at);
  std::string_view line = text.substr(*at, end == std::string_view::npos ? std::string_view::npos : end - *at);
  *at = end == std::string_view::npos ? text.size() : end + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

std::string hookFileText(std::string_view agentCommand) {
  return std::string(kShebang) + "\n" + hookCommandLine(agentCommand) + "\n";
}

bool isOurHookFile(std::string_view text, std::string_view agentCommand) {
  size_t at = 0;
  // The first line must equal the shebang exactly, so an empty text is never ours.
  if (nextLine(text, &at) != kShebang) return false;
  int commands = 0;
  while (at < text.size()) {
    const std::string_view line = nextLine(text, &at);
    if (blank(line)) continue;
    // A second non-blank line fails even when it is our command as well.
    if (++commands > 1 || !isOurCommand(line, agentCommand)) return false;
  }
  return commands == 1;
}

std::vector<hookFile> hookFilesIn(const agent& a, const std::string& dir) {
  std::vector<hookFile> files;
  const std::string current = hookFileText(a.command);
  for (std::string_view event : a.events) {
    hookFile f{event, {}, hookFileKind::kMissing, {}};
    // With no read error and no file, the kind stays kMissing.
    if (std::optional<std::string> e = readState(dir + "/" + std::string(event), f.state)) {
      f.kind = hookFileKind::kUnreadable;
      f.why = *e;
    } else if (f.state.exists) {
      if (!isOurHookFile(f.state.text, a.command)) {
        f.kind = hookFileKind::kOther;
      } else {
        // Ours in any other text, or without the owner's execute bit, is kOurs, which install
        // rewrites.
        f.kind = f.state.text == current && (f.state.mode & S_IXUSR) != 0 ? hookFileKind::kCurrent : hookFileKind::kOurs;
      }
    }
    files.push_back(std::move(f));
  }
  return files;
}

void planHookFilesInstall(const agent& a, const std::string& dir, const installOptions& o, agentPlan& plan) {
  const std::string text = hookFileText(a.command);
  std::vector<std::string> written, other;
  for (hookFile& f : hookFilesIn(a, dir)) {
    const std::string name(f.event);
    switch (f.kind) {
      case hookFileKind::kCurrent:
        continue;
      case hookFileKind::kOther:
        plan.notDone.push_back("could not register " + name + ": " + f.state.path +
                               " is another tool's hook file, left as it is (the agent runs one file per event; "
                               "move it aside and run install again)");
        continue;
      case hookFileKind::kUnreadable:
        plan.notDone.push_back("could not register " + name + ": " + f.state.path + " " + f.why +
                               "; left as it is");
        continue;
      case hookFileKind::kMissing:
        f.state.mode = kHookFileMode;
        break;
      case hookFileKind::kOurs:
        // Executable wherever it is readable.
        f.state.mode |= (f.state.mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2;
        break;
    }
    plan.changes.push_back({std::move(f.state), text});
    written.push_back(name);
  }
  if (written.empty()) {
    // The second wording is chosen only when some event went to notDone.
    plan.said.push_back((plan.notDone.empty() ? "already in place in " : "nothing else to write in ") + dir);
    return;
  }
  std::string names;
  for (const std::string& n : written) names += (names.empty() ? "" : ", ") + n;
  plan.said.push_back(std::string(o.dryRun ? "would write " : "wrote ") + names + " in " + dir);
}

void planHookFilesUninstall(const agent& a, const std::string& dir, const installOptions& o, agentPlan& plan) {
  for (hookFile& f : hookFilesIn(a, dir)) {
    if (f.kind != hookFileKind::kCurrent && f.kind != hookFileKind::kOurs) continue;
    f.state.target = f.state.path;  // the name is removed, never what a link leads to
    const std::string path = f.state.path;
    plan.changes.push_back({std::move(f.state), std::nullopt});
    plan.said.push_back(std::string(o.dryRun ? "would remove " : "removed ") + path);
    fileState backup;
    const std::string backupPath = path + std::string(kBackupSuffix);
    // A backup is removed only beside a file of ours, and only when it reads without error, exists
    // and is itself our hook file; it gets no line of its own in plan.said.
    if (!readState(backupPath, backup) && backup.exists && isOurHookFile(backup.text, a.command)) {
      backup.target = backupPath;
      plan.changes.push_back({std::move(backup), std::nullopt});
    }
  }
}

bool hookFilesHold(const agent& a, const std::string& dir) {
  for (const hookFile& f : hookFilesIn(a, dir)) {
    if (f.kind == hookFileKind::kCurrent || f.kind == hookFileKind::kOurs) return true;
  }
  return false;
}

}  // namespace quarvo
