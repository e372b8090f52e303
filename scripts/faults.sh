#!/usr/bin/env bash
# Fault injection: runs the Release binary (build-rel) on representative events
# under strace, failing one system call per run. For every scenario it first
# traces a normal run, then, for each system call the run makes from its first
# read of standard input on, and for each occurrence N of that call, reruns
# with that one occurrence failing: once with an error that fits the call, and
# once with EINTR (close excepted: it is never repeated, by design).
#
# Each run gets a fresh HOME set up identically and must:
#  - exit with status 0 and write nothing to standard error;
#  - print nothing, or the normal line, or that line's payload with only the
#    snapshot name "n" missing (the snapshot failed) or only "h" missing (the
#    key was unreadable); a signed line must verify;
#  - leave no temporary file (a name beginning with ".") under base/, unless
#    the failed call was the removal of that temporary file;
#  - leave under a snapshot name nothing but a complete snapshot;
#  - never touch the canary that old session directories link to;
#  - with EINTR: print exactly the normal output and leave exactly the
#    normal files.
# Prints the number of runs and of violations; exits non-zero on any violation.
#   usage: scripts/faults.sh [-j JOBS] [SCENARIO...]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BIN=$ROOT/build-rel/quarvo-hook
KEY=0123456789abcdef0123456789ABCDEF
KEYHEX=$(printf '%s' "$KEY" | od -An -tx1 | tr -d ' \n')
SESSION=5f0c2a9e-7d41-4c1b-9a53-2e8f6d0b7c11  # that of the sample events
OLD='3 days ago'

declare -A EVENT=(
  [edit]=post-tool-use-edit.json
  [create]=post-tool-use-write-create.json
  [pre]=pre-tool-use-edit.json
  [prompt]=user-prompt-submit.json
  [end]=session-end.json
  [open]=session-start.json
  [stop]=stop.json
  [substop]=subagent-stop.json
  [unlinked]=stop.json
  [big]=big  # a stop event of 100 KiB, past the small input buffer
)
ALL_SCENARIOS="edit create pre prompt end open stop substop unlinked big"

# The event file of a scenario; "big" is made in the work directory.
event_of() {
  if [ "${EVENT[$1]}" = big ]; then echo "$2/big-stop.json"; else echo "$ROOT/tests/data/${EVENT[$1]}"; fi
}

# The terminal of each run: "unlinked" names another terminal, so that the
# run goes on through hook.conf and its line is unsigned.
term_of() { if [ "$1" = unlinked ]; then echo xterm-256color; else echo Quarvo; fi; }

# The errors injected into a call besides EINTR.
errors_for() {
  case $1 in
    read) echo EIO ;;
    write) echo "EIO ENOSPC" ;;
    open | openat) echo EACCES ;;
    mkdir | mkdirat) echo EACCES ;;
    unlink | unlinkat | rmdir) echo EBUSY ;;
    link | linkat) echo EPERM ;;
    stat | lstat | fstat | newfstatat | statx) echo EACCES ;;
    mmap | mremap) echo ENOMEM ;;
    *) echo EIO ;;
  esac
}

# A fresh home for `scenario` in directory $1 (home/ and the canaries): the state directory with the
# link socket and key, a canary outside it, and the scenario's session
# directories.
make_home() {
  local dir=$1 scenario=$2
  local state=$dir/home/.quarvo base=$dir/home/.quarvo/base
  mkdir -p "$state"
  perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Type => SOCK_STREAM(), Local => $ARGV[0]) or die' \
    "$state/link.sock"
  printf '%s' "$KEY" >"$state/link.key"
  printf '# written by the terminal\nalways = 1\n' >"$state/hook.conf"
  echo "canary" >"$dir/canary"
  mkdir -p "$dir/canary-dir" && echo "inside" >"$dir/canary-dir/file"
  # A session directory as the snapshot store leaves it, and more.
  fill_session() {
    mkdir -p "$1/sub/deeper"
    printf 'QUARVO-BASE 1 content\nold\n' >"$1/0123456789abcdef0123456789abcdef"
    echo notes >"$1/notes"
    echo deep >"$1/sub/deeper/file"
    ln -s ../../../../canary "$1/link-to-canary"
    ln -s ../../../../../canary-dir "$1/sub/link-to-dir"
  }
  case $scenario in
    prompt | end)
      fill_session "$base/$SESSION"
      ;;
    open)
      fill_session "$base/old-a"
      fill_session "$base/old-b"
      fill_session "$base/$SESSION"  # the opening session's own: never swept
      mkdir -p "$base/recent"
      echo x >"$base/old-file"
      ln -s ../../../canary-dir "$base/old-link"
      local entry
      for entry in old-a old-b "$SESSION" old-file; do
        find "$base/$entry" -depth -exec touch -h -d "$OLD" {} +
      done
      touch -h -d "$OLD" "$base/old-link"
      ;;
  esac
}

# Every entry below $1 with its kind, link target and content hash.
manifest() {
  (cd "$1" && find . -mindepth 1 -printf '%y %p %l\n' | sort && find . -type f -exec sha256sum {} + | sort -k2)
}

# The payload text of an output line, or nothing when it is not one.
payload_of() {
  local line=$1 head='{"terminalSequence":"\u001b]777;quarvo-link;' tail='\u0007"}'
  [[ $line == "$head"*"$tail" ]] || return 1
  local body=${line#"$head"}
  body=${body%"$tail"}
  body=$(printf '%s' "$body" | tr -- '-_' '+/')
  while ((${#body} % 4)); do body+='='; done
  printf '%s' "$body" | base64 -d
}

# The payload without its "h", after checking "h"; fails when "h" is wrong.
verified() {
  local text=$1
  if [[ $text =~ ^(.*),\"h\":\"([0-9a-f]{32})\"\}$ ]]; then
    local message="${BASH_REMATCH[1]}}" mac
    mac=$(printf '%s' "$message" | openssl dgst -sha256 -mac HMAC -macopt "hexkey:$KEYHEX" -r | cut -c1-32)
    [ "$mac" = "${BASH_REMATCH[2]}" ] || return 1
    printf '%s' "$message"
  else
    printf '%s' "$text"
    return 2
  fi
}

# One run with `call` failing at its occurrence `n` with `errno`; prints "ok"
# or the violations found.
one_run() {
  local scenario=$1 call=$2 n=$3 errno=$4 work=$5
  local dir=$work/runs/$scenario-$call-$n-$errno
  local fs=$dir/fs
  local base=$fs/home/.quarvo/base
  rm -rf "$dir" && mkdir -p "$fs"
  make_home "$fs" "$scenario"
  local rc=0
  # In a subshell, so that a run killed by a signal is reported here, not by bash.
  (env -i HOME="$fs/home" TERM_PROGRAM="$(term_of "$scenario")" strace -qq -f -o /dev/null \
    -e inject="$call:error=$errno:when=$n" "$BIN" claude <"$(event_of "$scenario" "$work")" \
    >"$dir/out" 2>"$dir/err"; exit $?) 2>/dev/null || rc=$?

  local problems=() out normal
  out=$(cat "$dir/out")
  normal=$(cat "$work/normal/$scenario/out")
  [ "$rc" -eq 0 ] || problems+=("exit status $rc")
  [ ! -s "$dir/err" ] || problems+=("stderr: $(head -c 200 "$dir/err")")
  [ "$(cat "$fs/canary")" = canary ] || problems+=("canary changed")
  [ -f "$fs/canary-dir/file" ] || problems+=("canary directory changed")

  if [ -n "$out" ]; then
    local text plain want wantNoN status=0
    if ! text=$(payload_of "$out"); then
      problems+=("malformed line: ${out:0:200}")
    else
      plain=$(verified "$text") || status=$?
      want=$(cat "$work/normal/$scenario/payload")
      wantNoN=$(printf '%s' "$want" | sed -E 's/,"n":"[0-9a-f]{32}"//')
      if [ "$status" -eq 1 ]; then
        problems+=("h does not verify: $text")
      elif [ "$status" -eq 0 ] && [ "$scenario" = unlinked ]; then
        problems+=("an unlinked run signed its line: $text")
      elif [ "$status" -eq 2 ] && [ "$plain" != "$want" ]; then
        problems+=("unsigned payload differs: $plain")
      elif [ "$status" -eq 0 ] && [ "$plain" != "$want" ] && [ "$plain" != "$wantNoN" ]; then
        problems+=("payload differs: $plain")
      fi
    fi
  fi

  # Temporary files: allowed only when their own removal was what failed.
  if [ -d "$base" ]; then
    local temps
    temps=$(find "$base" -name '.*' | sed "s|$base/||")
    if [ -n "$temps" ] && ! grep -qx "$call $n" "$work/normal/$scenario/temp-unlinks"; then
      problems+=("temporary file left: $temps")
    fi
    # Snapshot names hold complete snapshots: one the normal run or the set-up left.
    { manifest "$fs" | grep -E '^[0-9a-f]{64} .*/[0-9a-f]{32}$' || true; } | while read -r line; do
      grep -qxF "$line" "$work/normal/$scenario/snapshots" || echo "$line"
    done >"$dir/bad-snapshots"
    [ ! -s "$dir/bad-snapshots" ] || problems+=("incomplete or foreign snapshot: $(cat "$dir/bad-snapshots")")
  fi

  if [ "$errno" = EINTR ]; then
    [ "$out" = "$normal" ] || problems+=("EINTR changed the output: ${out:0:120}")
    manifest "$fs" >"$dir/manifest"
    if ! diff -q "$work/normal/$scenario/manifest" "$dir/manifest" >/dev/null; then
      problems+=("EINTR changed the files: $( (diff "$work/normal/$scenario/manifest" "$dir/manifest" || true) |
        grep '^[<>]' | head -4 | tr '\n' ' ')")
    fi
  fi

  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok $scenario $call#$n $errno"
    rm -rf "$dir"
  else
    local p
    for p in "${problems[@]}"; do echo "VIOLATION $scenario $call#$n $errno: $p"; done
  fi
}

if [ "${1:-}" = "--one" ]; then
  shift
  one_run "$@"
  exit 0
fi

jobs=2
if [ "${1:-}" = "-j" ]; then
  jobs=$2
  shift 2
fi
scenarios=${*:-$ALL_SCENARIOS}

command -v strace >/dev/null || { echo "strace is needed (apt-get install strace)"; exit 2; }
cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-rel --target quarvo-hook >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/quarvo-faults-XXXXXX")
{ head -c -2 tests/data/stop.json; head -c 102400 /dev/zero | tr '\0' ' '; echo '}'; } >"$work/big-stop.json"
: >"$work/jobs"
for s in $scenarios; do
  d=$work/normal/$s
  mkdir -p "$d/fs"
  make_home "$d/fs" "$s"
  manifest "$d/fs" | grep -E '^[0-9a-f]{64} .*/[0-9a-f]{32}$' >"$d/snapshots.before" || true
  env -i HOME="$d/fs/home" TERM_PROGRAM="$(term_of "$s")" strace -qq -f -o "$d/trace" "$BIN" claude \
    <"$(event_of "$s" "$work")" >"$d/out" 2>"$d/err"
  if [ -s "$d/err" ] || [ ! -s "$d/out" ]; then
    echo "the normal run of $s printed no line or wrote to stderr"; exit 1
  fi
  payload_of "$(cat "$d/out")" >"$d/signed"
  rc=0
  verified "$(cat "$d/signed")" >"$d/payload" || rc=$?
  if [ "$rc" -eq 1 ] || { [ "$rc" -eq 2 ] && [ "$s" != unlinked ]; }; then
    echo "the normal line of $s does not verify"; exit 1
  fi
  manifest "$d/fs" >"$d/manifest"
  # Complete snapshots: those of the normal run and those made by the set-up
  # (paths relative to the run's directory, as manifest prints them).
  { manifest "$d/fs" | grep -E '^[0-9a-f]{64} .*/[0-9a-f]{32}$' || true; cat "$d/snapshots.before"; } | sort -u >"$d/snapshots"

  # The calls from the first read of standard input on, numbered per call
  # name from the start of the process, as strace's when= counts them, each
  # with whether EINTR is a case for it. It is not for close (never repeated,
  # by design), for calls that never wait (memory mappings, fcntl other than
  # lock waits, fstat of an open descriptor, which fdopendir makes), nor for
  # exit_group. brk is left alone: the kernel reports its failure by the
  # unchanged break, never by an error code, which the C library relies on.
  sed -E 's/^[0-9]+ +//' "$d/trace" | grep -vE '^(\+\+\+|---)' | awk -v out="$d/temp-unlinks" '
    { name = $0; sub(/\(.*/, "", name); count[name]++ }
    !started && /^read\(0,/ { started = 1 }
    started && name != "exit_group" && name != "brk" {
      eintr = 1
      if (name ~ /^(close|mmap|munmap|mremap|mprotect|madvise|fstat)$/) eintr = 0
      if (name == "fcntl" && $0 !~ /SETLKW/) eintr = 0
      if (name == "newfstatat" && $0 ~ /AT_EMPTY_PATH/) eintr = 0
      print name, count[name], eintr
      if (name == "unlinkat" && $0 ~ /^unlinkat\([0-9]+, "\./) print name, count[name] > out
    }' >"$d/calls"
  touch "$d/temp-unlinks"
  while read -r call n eintr; do
    for e in $(errors_for "$call"); do echo "$s $call $n $e $work" >>"$work/jobs"; done
    [ "$eintr" = 0 ] || echo "$s $call $n EINTR $work" >>"$work/jobs"
  done <"$d/calls"
  printf '%-8s %3d calls after the first read of standard input\n' "$s" "$(wc -l <"$d/calls")"
done

start=$SECONDS
xargs -P "$jobs" -L 1 "$0" --one <"$work/jobs" >"$work/results"
runs=$(awk '{print $2, $3, $4}' "$work/results" | sort -u | wc -l)
violations=$(grep -c '^VIOLATION' "$work/results" || true)
grep '^VIOLATION' "$work/results" | sort || true
echo "runs: $runs  violations: $violations  ($((SECONDS - start)) s)"
if [ "$violations" -ne 0 ]; then
  echo "run directories of the violations are kept under $work/runs"
  exit 1
fi
rm -rf "$work"
