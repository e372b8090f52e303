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
# Each agent mode is measured on its own road: the agent's events before and
# after an edit (a pre + post pair) of a 100-line file with one line changed, a
# 1 MB file with two changes far apart, and a patch naming two files, each
# pair against a pair of no-op runs and against Claude Code's pair, in the
# same run. The edited file is put in place, as it was before the edit and
# then as the agent left it, outside the timed span. Every hook run has a
# session of its own, without a controlling terminal, so the modes that write
# to the terminal write nothing to the one the benchmark runs in.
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

# The payload texts of every sequence a run writes to its terminal or its
# standard output, one a line: the run gets a terminal of its own (script).
payloadsOn() {  # MODE EVENT
  local body
  for body in $(script -qec "'$hook' $1 <'$2'" /dev/null | grep -ao 'quarvo-link;[A-Za-z0-9_-]*'); do
    body=$(printf '%s' "${body#quarvo-link;}" | tr -- '-_' '+/')
    while (( ${#body} % 4 )); do body+='='; done
    printf '%s' "$body" | base64 -d
    echo
  done
}

# stage CASE pre|post: puts the files of the edit CASE in place, as they were
# before it or as the agent left them.
stage() {
  local file suffix=before
  [ "$2" = post ] && suffix=after
  while read -r file; do cp "$file.$suffix" "$file"; done <"$ev/$1.files"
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

# The agent modes measured besides Claude Code, one line each: the command
# that names the agent, and its road: "sends" when its edit event carries the
# previous content (held within 1.1x of Claude Code's edit), "measures" when
# the file is read before and after the edit (the pair held within 1.3x of
# Claude Code's pair in instructions and 1.2x in wall time on the small file),
# and "turn" after that for an agent whose turn begins at its first tool event
# (it has no prompt event): its pair is measured inside a turn under way, the
# session's folder in the store as that first event left it, as Claude Code's
# pair is measured apart from its prompt. Its events come from bench/events.cc
# (kModes).
modes=(
  "gemini sends"
  "copilot measures"
  "opencode measures"
  "pi measures"
  "omp measures"
  "droid measures"
  "codex measures"
  "cline measures"
  "letta measures"
  "commandcode measures turn"
)
cases=(small big patch)

# hasPair MODE CASE: whether the mode has events for the edit.
hasPair() { [ -f "$ev/$1.$2.pre.json" ]; }

# turnDir MODE CASE: for a mode whose turn begins at a tool event, the session's
# folder in the store that the turn's first event made; nothing for the others.
turnDir() {
  local m
  for m in "${modes[@]}"; do
    [ "$m" = "$1 measures turn" ] || continue
    echo "$base/$(sed -n 's/.*"session_id":"\([^"]*\)".*/\1/p' "$ev/$1.$2.pre.json")"
  done
}

# Each mode's pair must give a signed "pre" and a signed "edit" with changed
# lines and a snapshot for every file the edit names.
for mode in claude "${modes[@]%% *}"; do
  for c in "${cases[@]}"; do
    hasPair "$mode" "$c" || continue
    files=$(wc -l <"$ev/$c.files")
    rm -rf "$base"
    dir=$(turnDir "$mode" "$c")
    [ -z "$dir" ] || mkdir -p "$dir"
    stage "$c" pre
    pre=$(payloadsOn "$mode" "$ev/$mode.$c.pre.json" | grep -c '"e":"pre".*"h":"' || true)
    stage "$c" post
    post=$(payloadsOn "$mode" "$ev/$mode.$c.post.json" | grep -c '"e":"edit".*"n":"[0-9a-f]*","r":\[\[.*"h":"' || true)
    if [ "$pre" != "$files" ] || [ "$post" != "$files" ]; then
      echo "bench: $mode.$c gave $pre signed pre and $post signed edit sequences for $files files" >&2
      exit 1
    fi
  done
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

# instructions1 EVENT NAME PROGRAM [ARGS...]: total Ir of one run under
# callgrind, in a session of its own, the snapshot store as it is; the profile
# stays in $tools/callgrind.NAME.out.
# underTerminal OUT COMMAND...: runs COMMAND (standard input as given) as the
# leader of a session whose controlling terminal is a pseudo-terminal nobody
# looks at, its standard output into OUT, as an agent holds the terminal that
# its hooks run below. The hooks themselves run in sessions of their own
# (setsid, spawn_timer), so only the modes that look for an ancestor's
# terminal find this one, one process up, as they find the agent's.
underTerminal() {
  local out=$1 cmd
  shift
  cmd=$(printf '%q ' "$@")
  script -qec "exec $cmd <&3 >$(printf '%q' "$out") 2>&1" /dev/null 3<&0 >/dev/null </dev/null
}

instructions1() {
  local event=$1 out=$tools/callgrind.$2.out
  shift 2
  underTerminal "$work/valgrind.log" setsid -w valgrind --tool=callgrind --callgrind-out-file="$out" "$@" <"$event" ||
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

# 5. Each agent mode's pre + post pair, against a pair of no-op runs and
# against Claude Code's pair (its pair of the same edit; of the small file for
# a patch, which Claude Code has no tool for).
pairIr() {  # MODE CASE: instructions of the pair
  local mode=$1 c=$2 pre post dir
  rm -rf "$base"
  dir=$(turnDir "$mode" "$c")
  [ -z "$dir" ] || mkdir -p "$dir"
  stage "$c" pre
  pre=$(instructions1 "$ev/$mode.$c.pre.json" "$mode.$c.pre" "$hook" "$mode")
  stage "$c" post
  post=$(instructions1 "$ev/$mode.$c.post.json" "$mode.$c.post" "$hook" "$mode")
  echo $((pre + post))
}
pairSteps() {  # MODE CASE: the pair as spawn_timer's steps, one word a line
  local mode=$1 c=$2 pre=() post=() file dir
  while read -r file; do
    pre+=("put=$file.before:$file")
    post+=("put=$file.after:$file")
  done <"$ev/$c.files"
  dir=$(turnDir "$mode" "$c")
  [ -z "$dir" ] || pre+=("dir=$dir")
  printf '%s\n' "in=$ev/$mode.$c.pre.json" "${pre[@]}" "$hook" "$mode" + \
    "in=$ev/$mode.$c.post.json" "${post[@]}" "$hook" "$mode"
}
claudeCase() { if hasPair claude "$1"; then echo "$1"; else echo small; fi; }

declare -A pairIrs pairWall
for c in "${cases[@]}"; do
  ref=$(claudeCase "$c")
  runs=200 warm=10
  [ "$c" = big ] && runs=20 warm=2
  args=(-- floor "$tools/noop" + "$tools/noop" -- claude)
  mapfile -t -O ${#args[@]} args < <(pairSteps claude "$ref")
  for mode in "${modes[@]%% *}"; do
    hasPair "$mode" "$c" || continue
    args+=(-- "$mode")
    mapfile -t -O ${#args[@]} args < <(pairSteps "$mode" "$c")
  done
  echo "bench: timing the pairs of the $c edit" >&2
  underTerminal "$work/t.pairs.$c" "$tools/spawn_timer" "$runs" "$warm" "$ev/stop.json" "$base" "${args[@]}"
  pairWall[floor.$c]=$(median "pairs.$c" floor)
  pairWall[claude.$c]=$(median "pairs.$c" claude)
  pairIrs[claude.$c]=$(pairIr claude "$ref")
  for mode in "${modes[@]%% *}"; do
    hasPair "$mode" "$c" || continue
    pairWall[$mode.$c]=$(median "pairs.$c" "$mode")
    pairIrs[$mode.$c]=$(pairIr "$mode" "$c")
  done
done
# Gemini CLI's edit: its edit event alone against Claude Code's.
editIr() {  # MODE: instructions of the small file's edit event, after its pre
  rm -rf "$base"
  stage small pre
  instructions1 "$ev/$1.small.pre.json" "$1.small.pre" "$hook" "$1" >/dev/null
  stage small post
  instructions1 "$ev/$1.small.post.json" "$1.small.post" "$hook" "$1"
}
pairTable=()
for mode in claude "${modes[@]%% *}"; do
  for c in "${cases[@]}"; do
    [ -n "${pairIrs[$mode.$c]:-}" ] || continue
    [ "$mode" = claude ] && [ "$(claudeCase "$c")" != "$c" ] && continue
    ir=${pairIrs[$mode.$c]} wall=${pairWall[$mode.$c]}
    pairTable+=("$(printf '%-9s %-6s %12s %8sx %8sx %10s %8sx %8sx' "$mode" "$c" "$ir" \
      "$(ratio "$ir" "$((2 * irFloor))")" "$(ratio "$ir" "${pairIrs[claude.$c]}")" "$(ms "$wall")" \
      "$(ratio "$wall" "${pairWall[floor.$c]}")" "$(ratio "$wall" "${pairWall[claude.$c]}")")")
  done
done
for line in "${modes[@]}"; do
  read -r mode road _ <<<"$line"
  case $road in
    measures)
      row "5 $mode pair instructions vs claude" \
        "$(ratio "${pairIrs[$mode.small]}" "${pairIrs[claude.small]}")" x \
        "${pairIrs[$mode.small]} vs ${pairIrs[claude.small]} Ir" "<=" 1.3
      row "5 $mode pair wall vs claude" \
        "$(ratio "${pairWall[$mode.small]}" "${pairWall[claude.small]}")" x \
        "$(ms "${pairWall[$mode.small]}") vs $(ms "${pairWall[claude.small]}")" "<=" 1.2
      ;;
    sends)
      a=$(editIr "$mode") b=$(editIr claude)
      row "5 $mode edit instructions vs claude" "$(ratio "$a" "$b")" x "$a vs $b Ir" "<=" 1.1
      ;;
    *) echo "bench: mode $mode: unknown road $road" >&2; exit 1 ;;
  esac
done

printf '\nquarvo-hook %s (%s), %s cores, load average %s\n\n' "$("$hook" version)" "$build" \
  "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-40s %10s  %-34s %-10s %s\n' target measured detail limit result
for r in "${rows[@]}"; do echo "$r"; done
printf '\nagent modes, pre + post pair of each edit (instructions: callgrind Ir; wall: median):\n'
printf '%-9s %-6s %12s %9s %9s %10s %9s %9s\n' mode edit instructions "vs noop" "vs claude" wall "vs noop" "vs claude"
for r in "${pairTable[@]}"; do echo "$r"; done
printf '(small: 100 lines, 3.4 KB, one line changed; big: 1 MB, two changes far apart; patch: two\n'
printf ' 100-line files, against Claude Code'"'"'s small pair; no-op: two runs of the no-op)\n'
printf '\nmicro-benchmarks (CPU time per iteration):\n'
awk '{ name = $1; t = $2; u = $3; $1 = $2 = $3 = ""; sub(/^ +/, ""); printf "  %-34s %10.3f %-3s %s\n", name, t, u, $0 }' "$work/micro.txt"
printf '\ncallgrind profiles: %s/callgrind.*.out (callgrind_annotate FILE)\n' "$tools"

for r in "${rows[@]}"; do
  [[ $r == *FAIL ]] && exit 1
done
exit 0
