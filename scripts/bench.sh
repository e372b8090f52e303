#!/usr/bin/env bash
# Measures quarvo-hook against the floors it is held to and prints one table:
# target, measured figure, limit, PASS/FAIL. Exits 1 when a target is missed.
#
#   scripts/bench.sh
#
# Every ratio compares figures taken in the same run:
#  - wall times: bench/spawn_timer starts each program with the event file on
#    standard input and waits for it (the floor and the hook take turns, median
#    of many runs); the floors are a static no-op program and a static program
#    that only reads standard input into a huge-page-advised 32 MiB buffer;
#  - instructions: total Ir under callgrind (deterministic);
#  - peak RSS: /usr/bin/time -f %M;
#  - decoder throughput: Google Benchmark (bench/micro).
# The hook runs linked and signed: a temporary HOME with .quarvo/link.sock (a
# socket file), a 32-byte link.key, and TERM_PROGRAM=Quarvo. Runs of edit events
# start from an empty snapshot store (removed before each run, outside the timed
# span), so each one creates base/<session>/ and stores its snapshot.
#
# BENCH_BUILD_DIR (default build-bench) and BENCH_CMAKE_ARGS (extra configure
# arguments, e.g. -DQUARVO_STATIC=OFF) measure another build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh valgrind time libbenchmark-dev

build=${BENCH_BUILD_DIR:-build-bench}
work=$(mktemp -d "${TMPDIR:-/tmp}/quarvo-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "bench: building in $build" >&2
# shellcheck disable=SC2086  # BENCH_CMAKE_ARGS is a list of arguments
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVO_BENCH=ON \
         -DQUARVO_TESTS=OFF ${BENCH_CMAKE_ARGS:-} &&
       cmake --build "$build" --target quarvo-hook noop bare_reader gen_events spawn_timer micro
     } >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  exit 1
fi
bin=$(cd "$build" && pwd)
hook=$bin/quarvo-hook
tools=$bin/bench

ev=$work/events
export HOME=$work/home TERM_PROGRAM=Quarvo
"$tools/gen_events" "$ev" "$HOME"
base=$HOME/.quarvo/base

# The payload text of an output line (base64url between the frame's ends).
payloadOf() {
  local body=${1#*quarvo-link;}
  body=${body%%\\u0007*}
  body=$(printf '%s' "$body" | tr -- '-_' '+/')
  while (( ${#body} % 4 )); do body+='='; done
  printf '%s' "$body" | base64 -d
}

# Each event must give a signed line, and an edit a stored snapshot; otherwise
# the figures would time an early exit.
for event in stop edit write32 edit8; do
  rm -rf "$base"
  payload=$(payloadOf "$("$hook" claude <"$ev/$event.json")")
  case $payload in *'"h":"'*) ;; *) echo "bench: $event.json gave no signed line" >&2; exit 1 ;; esac
  if [ "$event" != stop ]; then
    case $payload in *'"n":"'*) ;; *) echo "bench: $event.json stored no snapshot" >&2; exit 1 ;; esac
  fi
done

# timeRuns EVENT FLOOR RUNS WARMUP: medians (ns) of FLOOR and the hook, taking
# turns, into $work/t.EVENT; the snapshot store is emptied before every run.
timeRuns() {
  echo "bench: timing $1.json" >&2
  "$tools/spawn_timer" "$3" "$4" "$ev/$1.json" "$base" \
    -- floor "$2" -- hook "$hook" claude >"$work/t.$1"
}
median() { awk -v name="$2" '$1 == name { print $2 }' "$work/t.$1"; }

# instructions EVENT PROGRAM [ARGS...]: total Ir of one run under callgrind,
# from an empty snapshot store; the profile stays in $tools/callgrind.<name>.out.
instructions() {
  local event=$1 out
  shift
  out=$tools/callgrind.$(basename "$1").$event.out
  rm -rf "$base"
  valgrind --tool=callgrind --callgrind-out-file="$out" "$@" <"$ev/$event.json" >/dev/null 2>"$work/valgrind.log" ||
    { cat "$work/valgrind.log" >&2; exit 1; }
  awk '/^summary:/ { print $2 }' "$out"
}

# peakRss EVENT PROGRAM [ARGS...]: the largest peak RSS (KiB) of three runs.
peakRss() {
  local event=$1 most=0 kib
  shift
  for _ in 1 2 3; do
    rm -rf "$base"
    /usr/bin/time -f %M -o "$work/rss" "$@" <"$ev/$event.json" >/dev/null
    kib=$(tail -n 1 "$work/rss")
    (( kib > most )) && most=$kib
  done
  echo "$most"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v ns="$1" 'BEGIN { printf "%.2f ms", ns / 1e6 }'; }
verdict() {  # VALUE OP LIMIT
  awk -v v="$1" -v op="$2" -v l="$3" 'BEGIN { print ((op == "<=" ? v <= l : v >= l) ? "PASS" : "FAIL") }'
}
rows=()
row() {  # TARGET VALUE UNIT DETAIL OP LIMIT
  rows+=("$(printf '%-40s %10s  %-34s %-10s %s' "$1" "$2$3" "$4" "$5 $6$3" "$(verdict "$2" "$5" "$6")")")
}

# 1. Per event, against the exec floor.
timeRuns stop "$tools/noop" 400 20
timeRuns edit "$tools/noop" 400 20
irFloor=$(instructions stop "$tools/noop")
for event in stop edit; do
  f=$(median $event floor) h=$(median $event hook)
  row "1 $event.json wall, median vs noop" "$(ratio "$h" "$f")" x "$(ms "$h") vs $(ms "$f")" "<=" 1.5
done
for event in stop edit; do
  ir=$(instructions $event "$hook" claude)
  row "1 $event.json instructions vs noop" "$(ratio "$ir" "$irFloor")" x "$ir vs $irFloor Ir" "<=" 3
done

# 2. and 3. Large events, against the bare reader.
timeRuns write32 "$tools/bare_reader" 30 3
timeRuns edit8 "$tools/bare_reader" 30 3
f=$(median write32 floor) h=$(median write32 hook)
row "2 write32.json wall vs bare reader" "$(ratio "$h" "$f")" x "$(ms "$h") vs $(ms "$f")" "<=" 5
size=$(wc -c <"$ev/write32.json")
rss=$(peakRss write32 "$hook" claude)
row "2 write32.json peak RSS / input size" "$(ratio "$((rss * 1024))" "$size")" x \
  "$rss KiB for $((size / 1024)) KiB" "<=" 1.7
f=$(median edit8 floor) h=$(median edit8 hook)
row "3 edit8.json wall vs bare reader" "$(ratio "$h" "$f")" x "$(ms "$h") vs $(ms "$f")" "<=" 8

# 4. Micro-benchmarks.
echo "bench: micro-benchmarks" >&2
"$tools/micro" --benchmark_min_time=0.3 --benchmark_format=csv >"$work/micro.csv" 2>/dev/null
# name, CPU time per iteration with its unit, GB/s (1e9 bytes) or M lines/s, label.
awk -F, '
  /^name,/ { for (i = 1; i <= NF; i++) col[$i] = i; on = 1; next }
  on {
    gsub(/"/, "", $col["name"])
    rate = ""
    if ($col["bytes_per_second"] != "") rate = sprintf("%.2f GB/s", $col["bytes_per_second"] / 1e9)
    else if ($col["items_per_second"] != "") rate = sprintf("%.0f M lines/s", $col["items_per_second"] / 1e6)
    label = $col["label"]
    gsub(/"/, "", label)
    printf "%s %s %s %s %s\n", $col["name"], $col["cpu_time"], $col["time_unit"], rate, label
  }' "$work/micro.csv" >"$work/micro.txt"
gbps=$(awk '$1 == "BM_DecodeStringHeavy" { print $4 }' "$work/micro.txt")
row "4 decoder throughput, string-heavy" "$gbps" " GB/s" "decodeHookInput, write32.json" ">=" 1

printf '\nquarvo-hook %s (%s), %s cores, load average %s\n\n' "$("$hook" version)" "$build" \
  "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-40s %10s  %-34s %-10s %s\n' target measured detail limit result
for r in "${rows[@]}"; do echo "$r"; done
printf '\nmicro-benchmarks (CPU time per iteration):\n'
awk '{ name = $1; t = $2; u = $3; $1 = $2 = $3 = ""; sub(/^ +/, ""); printf "  %-34s %10.3f %-3s %s\n", name, t, u, $0 }' "$work/micro.txt"
printf '\ncallgrind profiles: %s/callgrind.*.out (callgrind_annotate FILE)\n' "$tools"

for r in "${rows[@]}"; do
  [[ $r == *FAIL ]] && exit 1
done
exit 0
