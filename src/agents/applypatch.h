// The patch form of the agents' patch tools ("*** Begin Patch", a line per
// file, "+"/"-" lines without line numbers, "*** End Patch"): only the files
// it names are read from it, as the edit is measured from the files.
#ifndef QUARVO_AGENTS_APPLYPATCH_H_
#define QUARVO_AGENTS_APPLYPATCH_H_

#include <vector>

#include "event.h"
#include "json.h"

namespace quarvo {

// The files a patch names ("*** Add File: ", "*** Update File: ", "*** Delete
// File: " lines, and "*** Move to: " for the new name of a file updated), in
// order and each once; added files and new names are whole. A line without a
// path names none.
std::vector<measuredFile> patchFiles(const json::Str& patch);

}  // namespace quarvo

#endif  // QUARVO_AGENTS_APPLYPATCH_H_
