#!/usr/bin/env bash
# The real-agent tests for opencode 1.19.5: installs what they need (tmux,
# node and npm, the agent's npm package into the cache), builds the Release
# quarvo-hook, and runs tests/live/opencode/*.test.js with Node's test
# runner. Where the machine allows it, the tests run in a network namespace of
# their own with only the loopback interface, so the agent can reach nothing
# but the stand-in on 127.0.0.1.
#   usage: tests/live/opencode/run.sh [TEST_FILE...]
set -euo pipefail
cd "$(dirname "$0")/../../.."
. tests/live/lib/node-tests.sh
scripts/setup.sh tmux iproute2 bsdutils
agent_install opencode-ai@1.19.5
# The package's bin/opencode.exe is a placeholder that its install script (not
# run) replaces; the executable itself comes in the platform's own package,
# of which more than one may be there: the first that runs here.
OPENCODE_BIN=$(agent_executable --runs 'node_modules/opencode-linux-*/bin/opencode')
export OPENCODE_BIN
if [ $# -eq 0 ]; then set -- tests/live/opencode/*.test.js; fi
run_node_tests "$@"
