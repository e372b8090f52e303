#!/usr/bin/env bash
# The real-agent tests for GitHub Copilot CLI 1.0.102: installs what they need
# (tmux, node and npm, the agent's npm package into the cache), unpacks the
# agent's own package folder once inside that install (every test HOME links to it),
# builds the Release quarvo-hook, and runs tests/live/copilot/*.test.js with
# Node's test runner. Where the machine allows it, the tests run in a network
# namespace of their own with only the loopback interface, so the agent can
# reach nothing but the stand-in on 127.0.0.1.
#   usage: tests/live/copilot/run.sh [TEST_FILE...]
set -euo pipefail
cd "$(dirname "$0")/../../.."
. tests/live/lib/node-tests.sh
. scripts/lib/cache.sh
scripts/setup.sh tmux iproute2 bsdutils
agent_install @github/copilot@1.0.102
# The package's loader only starts the platform's own executable.
COPILOT_BIN=$(agent_executable 'node_modules/@github/copilot-linux-*/copilot')

# On its first start the executable unpacks its package (235 MB) into
# $XDG_CACHE_HOME/copilot/pkg; done once here, before tests run at once, into
# a folder inside the install that counts only once its stamp is written.
unpacked=$AGENT_PREFIX/copilot-cache
if [ ! -f "$unpacked/.unpacked" ]; then
  cache_lock "$AGENT_PREFIX"
  if [ ! -f "$unpacked/.unpacked" ]; then
    # Unpacked in its final place (what it unpacks may name where it is),
    # from scratch after a run that did not finish.
    rm -rf "$unpacked"
    mkdir -p "$unpacked"
    env -i PATH=/usr/bin:/bin HOME="$unpacked" XDG_CACHE_HOME="$unpacked" COPILOT_AUTO_UPDATE=false \
      "$COPILOT_BIN" --version >/dev/null
    [ -d "$unpacked/copilot/pkg" ] || { echo "run.sh: Copilot CLI unpacked no package" >&2; exit 1; }
    touch "$unpacked/.unpacked"
  fi
  exec 9>&-
fi
COPILOT_PKG_DIR=$unpacked/copilot/pkg
export COPILOT_BIN COPILOT_PKG_DIR
if [ $# -eq 0 ]; then set -- tests/live/copilot/*.test.js; fi
run_node_tests "$@"
