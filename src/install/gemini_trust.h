// Whether Gemini CLI trusts a folder: it runs no hook in a folder it does not
// trust. Read as Gemini CLI 0.61.0 decides it, from the environment
// (GEMINI_CLI_TRUST_WORKSPACE, GEMINI_RESTRICTED_MODE), the user's
// `security.folderTrust.enabled` and its trustedFolders.json.
#ifndef QUARVO_INSTALL_GEMINI_TRUST_H_
#define QUARVO_INSTALL_GEMINI_TRUST_H_

#include <string>

#include "process.h"

namespace quarvo {

enum class trustState {
  kTrusted,    // trusted, or folder trust is off
  kUntrusted,  // marked not to be trusted (or the environment says so)
  kUnasked,    // no rule for it: Gemini CLI asks when it starts there, and trusts nothing until then
  kUnknown,    // its files could not be read
};

struct folderTrust {
  trustState state;
  std::string why;  // what decided it: the file, the rule, the variable
};

// Gemini CLI's trust in the folder `dir`, with `home` the user's home (or
// GEMINI_CLI_HOME when set in `e`). Reads files without blocking; never throws.
folderTrust geminiFolderTrust(const env& e, const std::string& home, const std::string& dir);

}  // namespace quarvo

#endif  // QUARVO_INSTALL_GEMINI_TRUST_H_
