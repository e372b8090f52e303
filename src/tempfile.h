// Files published whole. A file is written and closed under a temporary name
// of its own, made exclusively beside its final name in the same folder, and
// only then takes the final name, by one of two ends:
//
// - linkNew: hard-linked to the final name, which is never replaced. The
//   first file to get there stays; a later one finds the name taken.
// - renameOver: renamed over the final name, replacing what stood there, in
//   one step.
//
// Either way a reader of the final name sees a whole file or none. A file
// made here that cannot be written whole or published is removed again; a
// name another process holds is never touched. A process killed in between
// leaves at most its temporary file behind.
#ifndef QUARVO_TEMPFILE_H_
#define QUARVO_TEMPFILE_H_

#include <sys/types.h>
#include <unistd.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace quarvo::tempfile {

// The write(2) that the file's bytes go through; tests put one there that
// fails or comes back short.
using writeFunc = ssize_t (*)(int fd, const void* buf, size_t count);

struct options {
  mode_t mode = 0600;          // the new file's mode, before the umask
  bool sync = false;           // flushed to the device before it is closed
  std::string_view infix = ".";  // between "." + the final name and the hex
  writeFunc write = ::write;
};

// Writes `parts`, one after another, to a new file in the folder `dir` (a
// descriptor, or AT_FDCWD for the working folder) named "." + `name` +
// `opts.infix` + 12 random hex digits, and closes it; a name already taken is
// passed over for another, up to 16 times. Returns the temporary name, or ""
// with errno telling why and nothing left behind.
std::string writeTemp(int dir, std::string_view name, std::initializer_list<std::string_view> parts,
                      const options& opts);

// Links the written temporary file `temp` in `dir` to `name` unless an entry
// stands there, then removes `temp`. True when an entry stands at `name`
// afterwards, this one or one that was there first.
bool linkNew(int dir, const std::string& temp, const std::string& name);

// Renames the written temporary file `temp` in `dir` over `name`. False (errno
// set) when it cannot, with `temp` removed.
bool renameOver(int dir, const std::string& temp, const std::string& name);

}  // namespace quarvo::tempfile

#endif  // QUARVO_TEMPFILE_H_
