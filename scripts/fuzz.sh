#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (in build-fuzz) and runs each of them
# for SECONDS (default 60) from its committed seed corpus, as many at once as
# the machine has processors.
# Prints each target's executions; fails on any crash, hang, sanitizer report
# or violated property. Inputs that fail are kept under a temporary directory,
# whose path is printed; a clean run removes it.
#   usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."

secs=${1:-60}
targets=(fuzz_json fuzz_ranges fuzz_hook fuzz_gemini fuzz_diff fuzz_agents)
declare -A maxlen=([fuzz_json]=16384 [fuzz_ranges]=4096 [fuzz_hook]=8192 [fuzz_gemini]=4096 [fuzz_diff]=4096 [fuzz_agents]=8192)

cmake --preset build-fuzz >/dev/null  # clang, RelWithDebInfo, QUARVO_FUZZ (CMakePresets.json)
cmake --build build-fuzz --target "${targets[@]}" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/quarvo-fuzz-run-XXXXXX")
# Runs target $1 into $work/$1: its log, corpus, failing inputs and exit status.
fuzz() {
  local t=$1 rc=0
  mkdir -p "$work/$t/corpus" "$work/$t/crashes"
  cp fuzz/corpus/"$t"/* "$work/$t/corpus/"
  # The fuzzer's temporary state (fuzz_hook's state directory) goes under $work too.
  TMPDIR="$work" ./build-fuzz/fuzz/"$t" -max_total_time="$secs" -rss_limit_mb=2048 \
    -max_len="${maxlen[$t]}" -timeout=10 -dict=fuzz/json.dict -print_final_stats=1 \
    -artifact_prefix="$work/$t/crashes/" "$work/$t/corpus" >"$work/$t/log" 2>&1 || rc=$?
  echo "$rc" >"$work/$t/rc"
}
# As many targets at once as there are processors, each for its whole time.
jobs=$(nproc)
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz "$t" &
  running=$((running + 1))
done
wait

failed=0
for t in "${targets[@]}"; do
  rc=$(cat "$work/$t/rc")
  execs=$(awk '/stat::number_of_executed_units/ {print $2}' "$work/$t/log")
  corpus=$(ls "$work/$t/corpus" | wc -l)
  printf '%-12s %12s executions  %6s corpus inputs  exit %s\n' "$t" "${execs:-?}" "$corpus" "$rc"
  if [ "$rc" -ne 0 ] || [ -n "$(ls -A "$work/$t/crashes")" ]; then
    failed=1
    grep -E 'ERROR|violated|SUMMARY|Test unit written' "$work/$t/log" | head -20 || true
    echo "  failing inputs: $work/$t/crashes/  (log: $work/$t/log)"
  fi
done

if [ "$failed" -ne 0 ]; then
  echo "FAILED: see the inputs above; reproduce with build-fuzz/fuzz/<target> <input>"
  exit 1
fi
rm -rf "$work"
echo "no crash, hang or violated property"
