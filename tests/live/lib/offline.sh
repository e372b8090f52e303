#!/usr/bin/env bash
# Runs a command in a network namespace of its own with only the loopback
# interface up, so that what it starts can reach nothing but 127.0.0.1; where
# the machine allows no such namespace, runs it as it is and says so on
# standard error.
#   usage: tests/live/lib/offline.sh COMMAND [ARG...]
set -euo pipefail
export PATH=$PATH:/usr/sbin:/sbin
if unshare --net true 2>/dev/null; then
  exec unshare --net sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
echo "offline.sh: no network namespace here; the agent is only told to stay offline" >&2
exec "$@"
