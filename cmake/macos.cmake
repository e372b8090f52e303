# Cross-compiles for macOS with Zig's clang, which carries the macOS SDK's C
# headers and libSystem stubs and links its own libc++ statically: the result
# needs only /usr/lib/libSystem.B.dylib. scripts/macos.sh installs Zig and
# builds the target's libsodium and GoogleTest into QUARVO_MACOS_PREFIX.
#   cmake -S . -B build-macos-arm64 -G Ninja --toolchain cmake/macos.cmake \
#     -DQUARVO_MACOS_ARCH=arm64 -DQUARVO_ZIG=/path/to/zig   (arm64 or x86_64)
# or, once scripts/macos.sh has run: cmake --preset macos-arm64 (the prefix
# .cache/macos/ARCH that it links, and the zig linked inside it).
set(CMAKE_SYSTEM_NAME Darwin)
# The oldest macOS the binaries are for: 11.0, the first on Apple silicon.
set(QUARVO_MACOS_MIN 11.0)

# try_compile reads this file again in a project of its own: hand these on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUARVO_MACOS_ARCH QUARVO_ZIG QUARVO_MACOS_PREFIX)
if(QUARVO_MACOS_ARCH STREQUAL arm64)
  set(zig_arch aarch64)
elseif(QUARVO_MACOS_ARCH STREQUAL x86_64)
  set(zig_arch x86_64)
else()
  message(FATAL_ERROR "QUARVO_MACOS_ARCH must be arm64 or x86_64, not '${QUARVO_MACOS_ARCH}'")
endif()
set(CMAKE_SYSTEM_PROCESSOR ${QUARVO_MACOS_ARCH})
if(NOT QUARVO_MACOS_PREFIX)
  set(QUARVO_MACOS_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../.cache/macos/${QUARVO_MACOS_ARCH}")
endif()
# The prefix as the cache holds it, whichever link led to it, so that every
# clone writes the same wrappers.
get_filename_component(QUARVO_MACOS_PREFIX "${QUARVO_MACOS_PREFIX}" REALPATH)
if(NOT QUARVO_ZIG)
  set(QUARVO_ZIG "${QUARVO_MACOS_PREFIX}/zig")
endif()
get_filename_component(QUARVO_ZIG "${QUARVO_ZIG}" REALPATH)
if(NOT EXISTS "${QUARVO_ZIG}")
  message(FATAL_ERROR "QUARVO_ZIG must name the zig executable (scripts/macos.sh installs one)")
endif()

# CMake takes one program per tool: a wrapper each, with Zig's caches beside
# the prefix. Written only when they change, so a build never sees them new.
get_filename_component(zig_cache "${QUARVO_MACOS_PREFIX}/../zig-cache" ABSOLUTE)
foreach(tool cc c++ ar ranlib)
  set(target_flag "")
  if(tool MATCHES "^c")
    set(target_flag "-target ${zig_arch}-macos.${QUARVO_MACOS_MIN}")
  endif()
  set(script "#!/bin/sh
export ZIG_GLOBAL_CACHE_DIR='${zig_cache}' ZIG_LOCAL_CACHE_DIR='${zig_cache}'
exec '${QUARVO_ZIG}' ${tool} ${target_flag} \"$@\"
")
  set(old "")
  if(EXISTS "${QUARVO_MACOS_PREFIX}/bin/${tool}")
    file(READ "${QUARVO_MACOS_PREFIX}/bin/${tool}" old)
  endif()
  if(NOT old STREQUAL script)
    file(WRITE "${QUARVO_MACOS_PREFIX}/bin/${tool}" "${script}")
    file(CHMOD "${QUARVO_MACOS_PREFIX}/bin/${tool}" PERMISSIONS
         OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
set(CMAKE_C_COMPILER "${QUARVO_MACOS_PREFIX}/bin/cc")
set(CMAKE_CXX_COMPILER "${QUARVO_MACOS_PREFIX}/bin/c++")
set(CMAKE_AR "${QUARVO_MACOS_PREFIX}/bin/ar" CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB "${QUARVO_MACOS_PREFIX}/bin/ranlib" CACHE FILEPATH "" FORCE)

# The target's libraries and headers only: its libsodium.pc, GoogleTest's
# package files; programs of the host.
set(ENV{PKG_CONFIG_LIBDIR} "${QUARVO_MACOS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(CMAKE_FIND_ROOT_PATH "${QUARVO_MACOS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Nothing here runs a Mach-O program: tests are listed when ctest runs, not
# when they are built.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
