#!/usr/bin/env bash
# The real-agent tests for Factory Droid 0.225.2: installs what they need
# (tmux, node and npm, the launcher @factory/cli 0.225.1 and the executable's
# own package @factory/cli-linux-x64 0.225.2 into .cache/agents/), builds the
# Release quarvo-hook, and runs tests/live/droid/*.test.js with Node's test
# runner, offline (see tests/live/lib/node-tests.sh).
#   usage: tests/live/droid/run.sh [TEST_FILE...]
set -euo pipefail
cd "$(dirname "$0")/../../.."
. tests/live/lib/node-tests.sh
scripts/setup.sh tmux iproute2 bsdutils
agent_install @factory/cli@0.225.1
# The launcher's own install script (not run) would fetch the executable; its
# package for this platform is installed as a package of its own.
case $(uname -m) in
  x86_64) platform=linux-x64 ;;
  aarch64) platform=linux-arm64 ;;
  *) echo "run.sh: no Droid executable for $(uname -m)" >&2; exit 1 ;;
esac
agent_install "@factory/cli-$platform@0.225.2"
DROID_BIN=$(agent_executable "node_modules/@factory/cli-$platform/bin/droid")
export DROID_BIN
if [ $# -eq 0 ]; then set -- tests/live/droid/*.test.js; fi
run_node_tests "$@"
