#!/usr/bin/env bash
# The real-agent tests for Kilo Code CLI 7.7.7: installs what they need (tmux,
# node and npm, the agent's npm package into .cache/agents/), builds the
# Release quarvo-hook, and runs tests/live/kilo/*.test.js with Node's test
# runner. Where the machine allows it, the tests run in a network namespace of
# their own with only the loopback interface, so the agent can reach nothing
# but the stand-in on 127.0.0.1.
#   usage: tests/live/kilo/run.sh [TEST_FILE...]
set -euo pipefail
cd "$(dirname "$0")/../../.."
. tests/live/lib/node-tests.sh
scripts/setup.sh tmux iproute2 bsdutils
# 7.7.7: the newest, 7.8.1, has no linux-x64 binary package in the registry.
agent_install @kilocode/cli@7.7.7
# The package's bin/kilo is a Node launcher that looks for the platform's own
# package; the executable itself is in there.
KILO_BIN=$(agent_executable --runs 'node_modules/@kilocode/cli-linux-*/bin/kilo')
export KILO_BIN
if [ $# -eq 0 ]; then set -- tests/live/kilo/*.test.js; fi
run_node_tests "$@"
