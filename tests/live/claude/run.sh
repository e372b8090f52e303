#!/usr/bin/env bash
# The real-agent tests for Claude Code 2.1.328: installs what they need (tmux,
# node and npm, the agent's npm package into the cache), builds the Release
# quarvo-hook, and runs tests/live/claude/*.test.js with Node's test
# runner. Where the machine allows it, the tests run in a network namespace of
# their own with only the loopback interface, so the agent can reach nothing
# but the stand-in on 127.0.0.1.
#   usage: tests/live/claude/run.sh [TEST_FILE...]
set -euo pipefail
cd "$(dirname "$0")/../../.."
. tests/live/lib/node-tests.sh
scripts/setup.sh tmux screen iproute2 bsdutils
agent_install @anthropic-ai/claude-code@2.1.328
# The package's bin/claude.exe is a placeholder that its install script (not
# run) replaces; the executable itself comes in the platform's own package.
CLAUDE_BIN=$(agent_executable 'node_modules/@anthropic-ai/claude-code-*/claude')
export CLAUDE_BIN
if [ $# -eq 0 ]; then set -- tests/live/claude/*.test.js; fi
run_node_tests "$@"
