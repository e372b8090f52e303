#!/usr/bin/env bash
# Fault sweep: builds the Release binary (in build, the preset's tree, which
# the real-agent tests and the Release suite share) and runs scripts/faults.py
# on it, which fails every system call the binary makes from its first read
# of standard input on, one occurrence at a time, with a fitting error and
# with EINTR, and checks the output and the files after each run (faults.py
# says what each failure may change). Exits non-zero on any violation.
#   usage: scripts/faults.sh [-j JOBS] [--keep] [SCENARIO...]   e.g. scripts/faults.sh -j 2 stop
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in strace setarch setsid python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/setup.sh strace python3)"; exit 2; }
done
cmake --preset build >/dev/null
cmake --build build --target quarvo-hook agent_rows >/dev/null
exec python3 scripts/faults.py --rows build/agent_rows build/quarvo-hook "$@"
