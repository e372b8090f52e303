#!/usr/bin/env bash
# The real-agent tests for Codex CLI 0.177.3: installs what they need (tmux,
# node and npm, the agent's npm package with its platform's executable into
# .cache/agents/), builds the Release quarvo-hook, and runs
# tests/live/codex/*.test.js with Node's test runner, offline (see
# tests/live/lib/node-tests.sh).
#   usage: tests/live/codex/run.sh [TEST_FILE...]
set -euo pipefail
cd "$(dirname "$0")/../../.."
. tests/live/lib/node-tests.sh
scripts/setup.sh tmux iproute2 bsdutils
agent_install @openai/codex@0.177.3
CODEX_BIN=$(agent_executable --runs 'node_modules/@openai/codex-*/vendor/*/bin/codex')
export CODEX_BIN
if [ $# -eq 0 ]; then set -- tests/live/codex/*.test.js; fi
run_node_tests "$@"
