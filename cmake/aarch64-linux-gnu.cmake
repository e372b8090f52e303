# Cross-compiles for Linux aarch64 with Debian's cross toolchain
# (g++-aarch64-linux-gnu) against the multiarch arm64 libraries
# (libsodium-dev:arm64, libgtest-dev:arm64). Executables built for tests run
# under qemu-user, which ctest and the tests use through
# CMAKE_CROSSCOMPILING_EMULATOR.
#   cmake -S . -B build-aarch64 -G Ninja --toolchain cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Only the arm64 .pc files: the host's would hand out x86-64 libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Libraries and headers of the target only; programs (the emulator) of the host.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# The emulator runs dynamically linked test programs with the cross
# toolchain's loader and C++ runtime; the static quarvo-hook needs neither.
# The library path keeps the C library with its loader: without it the loader
# finds /lib/aarch64-linux-gnu/libc.so.6 of Debian's libc6:arm64 (which
# libsodium23:arm64 pulls in) through the host's ld.so.cache, a different build
# whose private layout of the loader's state differs, and a forked child then
# loops forever in fork() walking the thread list.
find_program(QUARVO_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${QUARVO_QEMU_AARCH64};-L;/usr/aarch64-linux-gnu;-E;LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib")
