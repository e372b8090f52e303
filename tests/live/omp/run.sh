#!/usr/bin/env bash
# The real-agent tests for oh-my-pi 18.2.3: installs what they need (tmux,
# node and npm, the agent's npm package and Bun's, which it runs on, into the
# cache), builds the Release quarvo-hook, and runs tests/live/omp/*.test.js
# with Node's test runner. Where the machine allows it, the tests run in a
# network namespace of their own with only the loopback interface, so the
# agent can reach nothing but the stand-in on 127.0.0.1.
#   usage: tests/live/omp/run.sh [TEST_FILE...]
set -euo pipefail
cd "$(dirname "$0")/../../.."
. tests/live/lib/node-tests.sh
scripts/setup.sh tmux iproute2 bsdutils
# oh-my-pi runs on Bun (>= 1.3.14), which npm ships as a package per platform.
agent_install @oven/bun-linux-x64@1.4.4
BUN_BIN=$(agent_executable 'node_modules/@oven/bun-linux-x64/bin/bun')
agent_install @oh-my-pi/pi-coding-agent@18.2.3
OMP_BIN=$AGENT_PREFIX/node_modules/@oh-my-pi/pi-coding-agent/dist/cli.js
if [ "$("$BUN_BIN" "$OMP_BIN" --version 2>&1)" != omp/18.2.3 ]; then
  echo "run.sh: no oh-my-pi 18.2.3 runs from $OMP_BIN on $BUN_BIN" >&2
  exit 1
fi

export BUN_BIN OMP_BIN
if [ $# -eq 0 ]; then set -- tests/live/omp/*.test.js; fi
run_node_tests "$@"
