# The Debian package, made by CPack from the install rules: quarvo-hook in
# /usr/bin, the README and the licence in /usr/share/doc/quarvo-hook, the
# Claude Code marketplace in /usr/share/quarvo-hook/claude-marketplace.
#   cpack --config <build>/CPackConfig.cmake -B <dir>
install(FILES README.md LICENSE DESTINATION share/doc/quarvo-hook)
# The Claude Code marketplace, for `/plugin marketplace add` on its folder.
set(QUARVO_MARKETPLACE share/quarvo-hook/claude-marketplace)
install(FILES .claude-plugin/marketplace.json DESTINATION ${QUARVO_MARKETPLACE}/.claude-plugin)
install(FILES plugin/.claude-plugin/plugin.json DESTINATION ${QUARVO_MARKETPLACE}/plugin/.claude-plugin)
install(FILES plugin/hooks/hooks.json DESTINATION ${QUARVO_MARKETPLACE}/plugin/hooks)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarvo-hook)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "coding agents' hook that shows their work in the Quarvo terminal")
# The long description; CPack puts the summary above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "quarvo-hook runs as a coding agent's hook command once per hook event, for
Claude Code, Gemini CLI, GitHub Copilot CLI, opencode, Kilo Code CLI, pi, Qwen
Code, Factory Droid and Codex CLI. It condenses the event (prompts, session
starts and ends, stops, edits with the file, the kind of change and the
changed lines) into a compact payload, signs it when the terminal has
published a link key, and hands it to the Quarvo terminal as an OSC 777
sequence. For finished edits it keeps a snapshot of each file's previous
content under ~/.quarvo/base. `quarvo-hook install` registers it with the
agents found on PATH; the Claude Code marketplace is in
/usr/share/quarvo-hook/claude-marketplace.")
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
