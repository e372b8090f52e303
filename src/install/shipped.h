// The files the program installs into agents' folders (plugins, extensions),
// carried inside it so that a bare binary can install them. The table is
// generated at build time from the repository's files.
#ifndef QUARVO_INSTALL_SHIPPED_H_
#define QUARVO_INSTALL_SHIPPED_H_

#include <span>
#include <string_view>

namespace quarvo {

struct shippedFile {
  std::string_view path;   // repository-relative, as "extensions/opencode/quarvo.js"
  std::string_view bytes;  // its whole content
};

// Every file carried, in the order of the build's list.
std::span<const shippedFile> shippedFiles();

}  // namespace quarvo

#endif  // QUARVO_INSTALL_SHIPPED_H_
