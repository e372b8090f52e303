#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, the fault-injection runs of
# the binary, a short run of every fuzz target, whole sessions of the real
# Claude Code with the Release binary, and last the suite in the Release build
# that is installed.
#   usage: scripts/test.sh [FUZZ_SECONDS]   (default 60 per fuzz target)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh openssl strace clang libclang-rt-14-dev

echo "== tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARVO_SANITIZE=ON -DQUARVO_TESTS=ON >/dev/null
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j2 --no-tests=error

echo "== fault injection"
scripts/faults.sh

echo "== fuzzing"
scripts/fuzz.sh "${1:-60}"

echo "== real agent (Claude Code 2.1.328)"
tests/agents/claude/run.sh

echo "== tests (Release)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVO_TESTS=ON >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j2 --no-tests=error
