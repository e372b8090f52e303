# Sourced by every agent's run.sh, which has changed to the project root: the
# one runner of the real-agent tests, what each of them does to get its agent
# and the hook ready and to start its tests.
#   agent_install PKG@VERSION [HELD@VERSION...]
#                                    installs the pinned npm package once into the
#                                    cache (install.sh); sets AGENT_PREFIX
#   agent_executable [--runs] GLOB   the first executable file that GLOB names in
#                                    AGENT_PREFIX (with --runs: that also answers
#                                    --version); fails when there is none
#   agent_hook                       builds the Release quarvo-hook unless
#                                    QUARVO_HOOK_BIN names one; exports QUARVO_HOOK_BIN
#   run_node_tests FILE...           agent_hook, then runs the files with Node's
#                                    test runner, offline, in place of the shell

agent_install() {  # PKG@VERSION [HELD@VERSION...]
  AGENT_PREFIX=$(tests/live/lib/install.sh "$@")
}

agent_executable() {  # [--runs] GLOB
  local runs= f
  if [ "$1" = --runs ]; then runs=1; shift; fi
  for f in "$AGENT_PREFIX"/$1; do
    if [ -f "$f" ] && [ -x "$f" ] && { [ -z "$runs" ] || "$f" --version >/dev/null 2>&1; }; then
      echo "$f"
      return 0
    fi
  done
  echo "${0}: no executable $1 for this platform in $AGENT_PREFIX" >&2
  return 1
}

agent_hook() {
  if [ -z "${QUARVO_HOOK_BIN:-}" ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVO_TESTS=ON >/dev/null
    cmake --build build --target quarvo-hook >/dev/null
    QUARVO_HOOK_BIN=$PWD/build/quarvo-hook
  fi
  export QUARVO_HOOK_BIN
}

run_node_tests() {  # FILE...
  agent_hook
  exec tests/live/lib/offline.sh node --test "$@"
}
