// The files install and uninstall read, write and remove: read without
// blocking, written whole under a temporary name in the file's own folder and
// renamed over it, the previous content kept once beside it.
#ifndef QUARVO_INSTALL_FILES_H_
#define QUARVO_INSTALL_FILES_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace quarvo {

inline constexpr std::string_view kBackupSuffix = ".quarvo-backup";
inline constexpr size_t kMaxInstallFile = size_t(4) << 20;  // larger files are not read

// A file as found before it is changed.
struct fileState {
  std::string path;    // as named, as the user is shown it
  std::string target;  // the file that is written: `path`, or where its links end
  bool link = false;   // `path` is a symbolic link
  bool exists = false;
  mode_t mode = 0;     // permission bits of the target, when it exists; else those to make it
                       // with, 0 for the default
  std::string text;    // its content, when it exists
};

// Reads `path` into `st` (a missing file is no error). The message when it is
// not a regular file, cannot be read, is larger than kMaxInstallFile, or is a
// link that leads to nothing.
std::optional<std::string> readState(const std::string& path, fileState& st);

// Whether the existing target lacks its owner's write permission.
bool readOnly(const fileState& st);

// Makes `st.target` hold `text`: missing folders made, the text written to a
// new file in the target's folder with the target's mode (and owner, where
// allowed; a new file's `st.mode` when set, else 0666, less the umask),
// flushed and renamed over the target. When the target existed and
// `st.target` + kBackupSuffix does not, its previous content is kept there
// first. The message on failure, with the target left as it was.
std::optional<std::string> writeWhole(const fileState& st, std::string_view text);

// Removes the file `path`; the message on failure.
std::optional<std::string> removePath(const std::string& path);

// Removes the folder `dir` when it is empty (nothing said when it is not).
void removeEmptyDir(const std::string& dir);

// Whether `path` exists (links followed).
bool pathExists(const std::string& path);

// The folder part of `path` ("." when it has none).
std::string folderOf(const std::string& path);

}  // namespace quarvo

#endif  // QUARVO_INSTALL_FILES_H_
