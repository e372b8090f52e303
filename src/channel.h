// The channel: whether a hook run sends anything, and signed with what. It
// owns the state directory (~/.quarvo), the link (link.sock), the settings
// file (hook.conf), the key (link.key) and the rule that combines them; the
// hook run and `doctor` both decide through it.
#ifndef QUARVO_CHANNEL_H_
#define QUARVO_CHANNEL_H_

#include <cstddef>
#include <optional>
#include <string_view>

#include "encode.h"
#include "process.h"
#include "sys.h"

namespace quarvo {

inline constexpr size_t kMaxConf = 4096;  // largest accepted hook.conf
inline constexpr size_t kKeySize = 32;    // the only accepted size of link.key

// Whether the link is consulted for this TERM_PROGRAM value.
bool terminalAllowed(std::string_view termProgram);

// Whether hook.conf in the state directory `stateDir` is a regular file (not a
// symbolic link) of at most 4096 bytes whose last `always` line has the value 1.
bool serverMode(int stateDir);

// Whether settings text `conf` ends with `always` on.
bool alwaysOn(std::string_view conf);

// The 32 bytes of link.key in the state directory `stateDir` (symbolic links
// followed), or nothing.
std::optional<linkKey> readKey(int stateDir);

// The open channel of a run that sends: the state directory, and whether the
// terminal's link is up (then lines are signed with its key, when it has one).
class channel {
 public:
  channel(sys::Fd state, bool linked) : state_(std::move(state)), linked_(linked) {}
  int state() const { return state_.get(); }
  bool linked() const { return linked_; }
  // The key to sign with: read once, on first use, and only when linked.
  const linkKey* key();

 private:
  sys::Fd state_;
  bool linked_;
  bool keyRead_ = false;
  std::optional<linkKey> key_;
};

// The channel for the environment `e`: nothing when a run would send nothing
// (no HOME, no state directory, or neither a consulted link nor `always` on).
std::optional<channel> openChannel(const env& e);

}  // namespace quarvo

#endif  // QUARVO_CHANNEL_H_
