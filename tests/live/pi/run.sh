#!/usr/bin/env bash
# The real-agent tests for pi 0.73.1: installs what they need (tmux, node and
# npm, the agent's npm package into .cache/agents/), builds the Release
# quarvo-hook, and runs tests/live/pi/*.test.js with Node's test runner.
# Where the machine allows it, the tests run in a network namespace of their
# own with only the loopback interface, so the agent can reach nothing but the
# stand-in on 127.0.0.1.
#   usage: tests/live/pi/run.sh [TEST_FILE...]
set -euo pipefail
cd "$(dirname "$0")/../../.."
. tests/live/lib/node-tests.sh
scripts/setup.sh tmux iproute2 bsdutils
agent_install @mariozechner/pi-coding-agent@0.73.1
PI_BIN=$AGENT_PREFIX/node_modules/@mariozechner/pi-coding-agent/dist/cli.js
# pi prints its version on standard error.
if [ "$(node "$PI_BIN" --version 2>&1)" != 0.73.1 ]; then
  echo "run.sh: no pi 0.73.1 runs from $PI_BIN" >&2
  exit 1
fi

export PI_BIN
if [ $# -eq 0 ]; then set -- tests/live/pi/*.test.js; fi
run_node_tests "$@"
