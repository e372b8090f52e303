#!/usr/bin/env bash
# The real-agent tests for Cline CLI 3.0.65: installs what they need (tmux,
# node and npm, npm `cline` 3.0.65 with its executable's package
# @cline/cli-linux-x64 into .cache/agents/), builds the Release quarvo-hook,
# and runs tests/live/cline/*.test.js with Node's test runner, offline (see
# tests/live/lib/node-tests.sh).
#   usage: tests/live/cline/run.sh [TEST_FILE...]
set -euo pipefail
cd "$(dirname "$0")/../../.."
. tests/live/lib/node-tests.sh
scripts/setup.sh tmux iproute2 bsdutils
agent_install cline@3.0.65
CLINE_BIN=$(agent_executable --runs 'node_modules/@cline/cli-linux-*/bin/cline')
export CLINE_BIN
if [ $# -eq 0 ]; then set -- tests/live/cline/*.test.js; fi
run_node_tests "$@"
