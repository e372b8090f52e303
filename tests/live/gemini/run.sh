#!/usr/bin/env bash
# The real Gemini CLI (pinned), installed into the cache when missing, driven in
# a recorded terminal against a scripted model on 127.0.0.1 with
# `quarvo-hook gemini` registered for its events: the whole session directly
# in the terminal, once through settings.json and once through the project's
# extension; a shorter one inside tmux with allow-passthrough on, inside tmux
# with its default settings and inside GNU screen. See driver.mjs for what is
# checked; passthrough.test.mjs sends the longest sequences through the
# multiplexers. The runs are in a network namespace of their own with only
# loopback up, so nothing can leave the machine.
#   usage: tests/live/gemini/run.sh [--keep]   (--keep leaves the temporary HOME)
set -euo pipefail
cd "$(dirname "$0")/../../.."
. tests/live/lib/node-tests.sh

version=0.61.0
scripts/setup.sh tmux screen iproute2 bsdutils
agent_install "@google/gemini-cli@$version"
package=$AGENT_PREFIX/node_modules/@google/gemini-cli
major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$major" -lt 20 ]; then
  echo "Gemini CLI $version needs Node.js 20 or later; found $(node --version)" >&2
  exit 1
fi
agent_hook

# Each run in a network namespace of its own with only loopback up.
isolate=(tests/live/lib/offline.sh)
status=0
"${isolate[@]}" node --test tests/live/gemini/passthrough.test.mjs || status=1
GEMINI_JS=$package/bundle/gemini.js "${isolate[@]}" node --test tests/live/gemini/absent.test.mjs || status=1
for run in --via=settings --via=extension --mux=tmux-passthrough --mux=tmux --mux=screen; do
  "${isolate[@]}" node tests/live/gemini/driver.mjs "$package/bundle/gemini.js" "$QUARVO_HOOK_BIN" \
    "$run" "$@" || status=1
done
exit "$status"
