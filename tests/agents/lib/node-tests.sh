# Sourced by an agent's run.sh, in the project root: run_node_tests FILE...
# builds the Release quarvo-hook, exports its path as QUARVO_HOOK_BIN and
# runs the files with Node's test runner in place of the shell. Where the
# machine allows it, they run in a network namespace of their own with only
# the loopback interface, so the agent can reach nothing but its stand-in on
# 127.0.0.1.
run_node_tests() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVO_TESTS=ON >/dev/null
  cmake --build build --target quarvo-hook >/dev/null
  export QUARVO_HOOK_BIN=$PWD/build/quarvo-hook
  exec tests/agents/lib/offline.sh node --test "$@"
}
