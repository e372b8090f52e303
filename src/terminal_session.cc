/*
 * Keeps, and reads back, the session id an agent last named, per agent command and terminal
 * device. keepTerminalSession writes it whole to a file in the state folder's "terminal" folder, a
 * temporary file renamed over the old one. terminalSessionOf reads it back, refusing links and
 * oversize files. tieToTerminal picks between the two by the notice's onTerminal. Both sides check
 * the id with sessionDirOK.
 */
#include "terminal_session.h"

#include <fcntl.h>

#include <cstdio>

#include "snapshots.h"
#include "sys.h"
#include "tempfile.h"

namespace quarvo {

namespace {

constexpr const char* kDir = "terminal";

// Longest file read back: a session id is at most 128 bytes.
constexpr size_t kMaxKept = 128;

// Example: keptName("x", 2051) gives "x.803". hex has room for the 16 digits of any uint64_t plus
// the NUL.
std::string keptName(std::string_view agentCommand, uint64_t device) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(device));
  std::string name(agentCommand);
  name += '.';
  name += hex;
  return name;
}

}  // namespace

bool keepTerminalSession(int stateDir, std::string_view agentCommand, uint64_t device,
                         std::string_view session) {
  // Checked before the folder is made, so a rejected id leaves nothing behind.
  if (!sessionDirOK(session)) return false;
  const sys::Fd dir(ensureDir(stateDir, kDir));
  if (!dir.ok()) return false;
  const std::string name = keptName(agentCommand, device);
  const std::string temp = tempfile::writeTemp(dir.get(), name, {session}, {});
  return !temp.empty() && tempfile::renameOver(dir.get(), temp, name);
}

std::string terminalSessionOf(int stateDir, std::string_view agentCommand, uint64_t device) {
  // Only opened, never made, so a lookup creates nothing; O_NOFOLLOW refuses a symbolic link in
  // the folder's place.
  const sys::Fd dir(sys::retry(
      [&] { return ::openat(stateDir, kDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
  if (!dir.ok()) return {};
  std::string kept;
  // The text read back is checked again, so a file changed by hand is not taken as a session.
  if (!sys::readFileAt(dir.get(), keptName(agentCommand, device).c_str(), kMaxKept, sys::links::kRefuse, &kept) ||
      !sessionDirOK(kept)) {
    return {};
  }
  return kept;
}

bool tieToTerminal(int stateDir, std::string_view agentCommand, std::optional<uint64_t> device,
                   notice& n) {
  switch (n.onTerminal) {
    case terminalSession::kNone:
      return true;
    case terminalSession::kRecord:
      // A failure to keep is not reported; the notice still goes on.
      if (device) keepTerminalSession(stateDir, agentCommand, *device, n.p.S);
      return true;
    case terminalSession::kRecall:
      if (device) n.p.S = terminalSessionOf(stateDir, agentCommand, *device);
      // Without a device, p.S is left as it came and the notice stops.
      return device && !n.p.S.empty();
  }
  return true;
}

}  // namespace quarvo
