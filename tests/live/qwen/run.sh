#!/usr/bin/env bash
# The real-agent tests for Qwen Code 0.24.4: installs what they need (tmux,
# node and npm, the agent's npm package into .cache/agents/), builds the
# Release quarvo-hook, and runs tests/live/qwen/*.test.js with Node's test
# runner, offline (see tests/live/lib/node-tests.sh).
#   usage: tests/live/qwen/run.sh [TEST_FILE...]
set -euo pipefail
cd "$(dirname "$0")/../../.."
. tests/live/lib/node-tests.sh
scripts/setup.sh tmux iproute2 bsdutils
agent_install @qwen-code/qwen-code@0.24.4
QWEN_BIN=$AGENT_PREFIX/node_modules/@qwen-code/qwen-code/cli-entry.js
if [ ! -f "$QWEN_BIN" ]; then
  echo "run.sh: no Qwen Code entry in $AGENT_PREFIX" >&2
  exit 1
fi
export QWEN_BIN
if [ $# -eq 0 ]; then set -- tests/live/qwen/*.test.js; fi
run_node_tests "$@"
