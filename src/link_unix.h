// Link detection: the terminal signals that its link is up by a socket file.
#ifndef QUARVO_LINK_UNIX_H_
#define QUARVO_LINK_UNIX_H_

#include <string>

namespace quarvo {

// Whether the file at `path`, symbolic links followed, is a socket. Never connects.
bool socketExists(const std::string& path);

// Whether "link.sock" in the state directory is a socket.
bool linkListening(const std::string& stateDir);

}  // namespace quarvo

#endif  // QUARVO_LINK_UNIX_H_
