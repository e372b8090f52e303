// Whether an agent trusts a folder, for an agent that runs no hook in a folder
// it does not trust: read from the files and variables its row names (as
// Gemini CLI 0.61.0 decides it), the environment first, then the user's
// `security.folderTrust.enabled`, then the longest rule that covers the folder.
#ifndef QUARVO_INSTALL_FOLDER_TRUST_H_
#define QUARVO_INSTALL_FOLDER_TRUST_H_

#include <string>

#include "agents/rows.h"
#include "process.h"

namespace quarvo {

enum class trustState {
  kTrusted,    // trusted, or folder trust is off
  kUntrusted,  // marked not to be trusted (or the environment says so)
  kUnasked,    // no rule for it: the agent asks when it starts there, and trusts nothing until then
  kUnknown,    // its files could not be read
};

struct folderTrust {
  trustState state;
  std::string why;  // what decided it: the file, the rule, the variable
};

// The agent's trust in the folder `dir`, its files `f` found below `home`
// (or the folder f.homeVar names in `e`). Reads files without blocking; never throws.
folderTrust folderTrustOf(const folderTrustFiles& f, const env& e, const std::string& home, const std::string& dir);

}  // namespace quarvo

#endif  // QUARVO_INSTALL_FOLDER_TRUST_H_
