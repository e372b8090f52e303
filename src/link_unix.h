// Link detection: the terminal signals that its link is up by a socket file.
#ifndef QUARVO_LINK_UNIX_H_
#define QUARVO_LINK_UNIX_H_

namespace quarvo {

// Whether the entry `name` in `dir`, symbolic links followed, is a socket.
// Never connects.
bool socketExists(int dir, const char* name);

// Whether "link.sock" in the state directory `stateDir` is a socket.
bool linkListening(int stateDir);

}  // namespace quarvo

#endif  // QUARVO_LINK_UNIX_H_
