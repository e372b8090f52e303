# The Debian package, made by CPack from the install rules: quarvo-hook in
# /usr/bin, the README and the licence in /usr/share/doc/quarvo-hook.
#   cpack --config <build>/CPackConfig.cmake -B <dir>
install(FILES README.md LICENSE DESTINATION share/doc/quarvo-hook)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarvo-hook)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Claude Code hook that shows the agent's work in the Quarvo terminal")
# The long description; CPack puts the summary above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "quarvo-hook runs as Claude Code's hook command once per hook event. It
condenses the event (prompts, session starts and ends, stops, edits with the
file, the kind of change and the changed lines) into a compact payload, signs
it when the terminal has published a link key, and prints it as an OSC 777
sequence for the Quarvo terminal. For finished edits it keeps a snapshot of
each file's previous content under ~/.quarvo/base.")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the quarvo-hook authors")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # quarvo-hook_<version>_<arch>.deb

# The architecture of the target, not of the machine that packs (cross builds).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()

# A static executable depends on no package; a dynamic one on what it links.
if(NOT QUARVO_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
