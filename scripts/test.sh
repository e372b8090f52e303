#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, the fault-injection runs of
# the binary, a short run of every fuzz target, the suite and the replayed fuzz
# targets cross-built for aarch64 and run under qemu-aarch64, the program and
# the test programs cross-built for macOS on arm64 and x86_64 and their Mach-O
# files checked (not run), the release artefacts and the Debian package
# installed and removed, whole sessions of the real Claude Code, Gemini CLI,
# Copilot CLI, opencode, Kilo Code CLI, pi, Qwen Code, Factory Droid and Codex
# CLI driven against scripted models, and last the suite in the Release build
# that is installed.
#   usage: scripts/test.sh [FUZZ_SECONDS]   (default 60 per fuzz target)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --aarch64 openssl strace python3 clang libclang-rt-14-dev

echo "== tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARVO_SANITIZE=ON -DQUARVO_TESTS=ON >/dev/null
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j2 --no-tests=error

echo "== fault injection"
scripts/faults.sh -j 2 stop    # its usage: options and scenarios in any order
scripts/faults.sh

echo "== fuzzing"
scripts/fuzz.sh "${1:-60}"

echo "== tests (aarch64 Release, under qemu-aarch64)"
cmake -S . -B build-aarch64 -G Ninja --toolchain cmake/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQUARVO_TESTS=ON >/dev/null
cmake --build build-aarch64
ctest --test-dir build-aarch64 --output-on-failure -j2 --no-tests=error

echo "== fuzz targets replayed (aarch64, AddressSanitizer, UndefinedBehaviorSanitizer, under qemu-aarch64)"
cmake -S . -B build-aarch64-replay -G Ninja --toolchain cmake/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARVO_SANITIZE=ON -DQUARVO_FUZZ_REPLAY=ON -DQUARVO_TESTS=OFF >/dev/null
cmake --build build-aarch64-replay
ctest --test-dir build-aarch64-replay --output-on-failure -j2 --no-tests=error

echo "== macOS cross-build (arm64 and x86_64 with Zig; built and linked, not run)"
scripts/macos.sh

echo "== release artefacts and Debian package"
scripts/check-release.sh

echo "== real agent (Gemini CLI 0.61.0)"
tests/agents/gemini/run.sh

echo "== real agent (Claude Code 2.1.328)"
tests/agents/claude/run.sh

echo "== real agent (Copilot CLI 1.0.102)"
tests/agents/copilot/run.sh

echo "== real agent (opencode 1.19.5)"
tests/agents/opencode/run.sh

echo "== real agent (Qwen Code 0.24.4)"
tests/agents/qwen/run.sh

echo "== real agent (Factory Droid 0.225.2)"
tests/agents/droid/run.sh

echo "== real agent (Codex CLI 0.177.3)"
tests/agents/codex/run.sh

echo "== real agent (Kilo Code CLI 7.7.7)"
tests/agents/kilo/run.sh

echo "== real agent (pi 0.73.1)"
tests/agents/pi/run.sh

echo "== tests (Release)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVO_TESTS=ON >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j2 --no-tests=error
