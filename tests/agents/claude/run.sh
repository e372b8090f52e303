#!/usr/bin/env bash
# The real-agent tests for Claude Code 2.1.328: installs what they need (tmux,
# node and npm, the agent's npm package into .cache/agents/), builds the
# Release quarvo-hook, and runs tests/agents/claude/*.test.js with Node's test
# runner. Where the machine allows it, the tests run in a network namespace of
# their own with only the loopback interface, so the agent can reach nothing
# but the stand-in on 127.0.0.1.
#   usage: tests/agents/claude/run.sh [TEST_FILE...]
set -euo pipefail
cd "$(dirname "$0")/../../.."
scripts/setup.sh tmux screen iproute2 bsdutils
prefix=$(tests/agents/lib/install.sh @anthropic-ai/claude-code@2.1.328)

# The package's bin/claude.exe is a placeholder that its install script (not
# run) replaces; the executable itself comes in the platform's own package.
CLAUDE_BIN=
for f in "$prefix"/node_modules/@anthropic-ai/claude-code-*/claude; do
  if [ -x "$f" ]; then CLAUDE_BIN=$f; fi
done
if [ -z "$CLAUDE_BIN" ]; then
  echo "run.sh: no Claude Code executable for this platform in $prefix" >&2
  exit 1
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVO_TESTS=ON >/dev/null
cmake --build build --target quarvo-hook >/dev/null
QUARVO_HOOK_BIN=$PWD/build/quarvo-hook
export CLAUDE_BIN QUARVO_HOOK_BIN

if [ $# -eq 0 ]; then set -- tests/agents/claude/*.test.js; fi
exec tests/agents/lib/offline.sh node --test "$@"
