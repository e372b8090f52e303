#!/usr/bin/env bash
# The real-agent tests for GitHub Copilot CLI 1.0.102: installs what they need
# (tmux, node and npm, the agent's npm package into .cache/agents/), unpacks
# the agent's own package folder once into .cache/copilot-pkg/ (every test
# HOME links to it), builds the Release quarvo-hook, and runs
# tests/agents/copilot/*.test.js with Node's test runner. Where the machine
# allows it, the tests run in a network namespace of their own with only the
# loopback interface, so the agent can reach nothing but the stand-in on
# 127.0.0.1.
#   usage: tests/agents/copilot/run.sh [TEST_FILE...]
set -euo pipefail
cd "$(dirname "$0")/../../.."
scripts/setup.sh tmux iproute2 bsdutils
prefix=$(tests/agents/lib/install.sh @github/copilot@1.0.102)

# The package's loader only starts the platform's own executable.
COPILOT_BIN=
for f in "$prefix"/node_modules/@github/copilot-linux-*/copilot; do
  if [ -x "$f" ]; then COPILOT_BIN=$f; fi
done
if [ -z "$COPILOT_BIN" ]; then
  echo "run.sh: no Copilot CLI executable for this platform in $prefix" >&2
  exit 1
fi

# On its first start the executable unpacks its package (235 MB) into
# $XDG_CACHE_HOME/copilot/pkg; done once here, before tests run at once.
cache=$PWD/.cache/copilot-cache
if [ ! -d "$cache/copilot/pkg" ]; then
  mkdir -p "$cache"
  env -i PATH=/usr/bin:/bin HOME="$cache" XDG_CACHE_HOME="$cache" COPILOT_AUTO_UPDATE=false \
    "$COPILOT_BIN" --version >/dev/null
fi
COPILOT_PKG_DIR=$cache/copilot/pkg

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVO_TESTS=ON >/dev/null
cmake --build build --target quarvo-hook >/dev/null
QUARVO_HOOK_BIN=${QUARVO_HOOK_BIN:-$PWD/build/quarvo-hook}
export COPILOT_BIN COPILOT_PKG_DIR QUARVO_HOOK_BIN

if [ $# -eq 0 ]; then set -- tests/agents/copilot/*.test.js; fi
exec tests/agents/lib/offline.sh node --test "$@"
