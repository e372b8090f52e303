#!/usr/bin/env bash
# Installs what is missing, builds, and runs the tests, in stages. The full
# run (no argument; what CI runs) is every stage in order: the suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, the fault-injection runs of
# the binary, a short run of every fuzz target, the suite and the replayed fuzz
# targets cross-built for aarch64 and run under qemu-aarch64, the program and
# the test programs cross-built for macOS on arm64 and x86_64 and their Mach-O
# files checked (not run), the release artefacts and the Debian package
# installed and removed, whole sessions of each real agent driven against
# scripted models, and last the suite in the Release build that is installed.
# The time of each stage is printed at the end, also when one fails.
#   usage: scripts/test.sh               the full run
#          scripts/test.sh quick         the everyday loop: the suite under the sanitizers
#          scripts/test.sh STAGE...      those stages alone, in the order given
#          scripts/test.sh --list        the stages, one a line
#          scripts/test.sh SECONDS       the full run, SECONDS per fuzz target
#   FUZZ_SECONDS   seconds per fuzz target (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/cache.sh

# The stages, in the full run's order: NAME TITLE COMMAND... A real agent's
# stage is one line: agent NAME TITLE (it runs tests/live/NAME/run.sh).
names=()
declare -A titles commands
stage() {
  names+=("$1")
  titles[$1]=$2
  commands[$1]=${*:3}
}
agent() { stage "$1" "real agent ($2)" "tests/live/$1/run.sh"; }

stage asan "tests (AddressSanitizer, UndefinedBehaviorSanitizer)" run_asan
stage faults "fault injection" run_faults
stage fuzz "fuzzing" run_fuzz
stage aarch64 "tests (aarch64 Release, under qemu-aarch64)" run_aarch64
stage aarch64-replay "fuzz targets replayed (aarch64, AddressSanitizer, UndefinedBehaviorSanitizer, under qemu-aarch64)" run_aarch64_replay
stage macos "macOS cross-build (arm64 and x86_64 with Zig; built and linked, not run)" scripts/macos.sh
stage release "release artefacts and Debian package" scripts/check-release.sh
agent gemini "Gemini CLI 0.61.0"
agent claude "Claude Code 2.1.328"
agent copilot "Copilot CLI 1.0.102"
agent opencode "opencode 1.19.5"
agent kilo "Kilo Code CLI 7.7.7"
agent pi "pi 0.73.1"
agent omp "oh-my-pi 18.2.3"
agent qwen "Qwen Code 0.24.4"
agent droid "Factory Droid 0.225.2"
agent codex "Codex CLI 0.177.3"
agent cline "Cline CLI 3.0.65"
agent letta "Letta Code 0.32.18"
agent commandcode "Command Code 1.64.0"
stage release-tests "tests (Release)" run_release

run_asan() {
  scripts/setup.sh
  cmake --preset build-asan >/dev/null
  cmake --build --preset build-asan
  ASAN_OPTIONS=detect_leaks=1 ctest --preset build-asan
}

run_faults() {
  scripts/setup.sh strace python3
  scripts/faults.sh -j 2 stop    # its usage: options and scenarios in any order
  scripts/faults.sh
}

run_fuzz() {
  scripts/setup.sh clang libclang-rt-14-dev
  scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
}

run_aarch64() {
  scripts/setup.sh --aarch64
  cmake --preset build-aarch64 >/dev/null
  cmake --build --preset build-aarch64
  ctest --preset build-aarch64
}

run_aarch64_replay() {
  scripts/setup.sh --aarch64
  cmake --preset build-aarch64-replay >/dev/null
  cmake --build --preset build-aarch64-replay
  ctest --preset build-aarch64-replay
}

run_release() {
  cmake --preset build >/dev/null
  cmake --build --preset build
  ctest --preset build
}

# Every agent with a run.sh has its stage.
for run in tests/live/*/run.sh; do
  name=${run#tests/live/}
  name=${name%/run.sh}
  [ -n "${titles[$name]+set}" ] || echo "test.sh: $run has no stage here (add: agent $name TITLE)" >&2
done

fail() { echo "test.sh: $*" >&2; exit 2; }
# The full run installs what its stages need in one go first.
full_setup() { scripts/setup.sh --aarch64 strace python3 clang libclang-rt-14-dev; }
case ${1:-} in
  --list)
    for name in "${names[@]}"; do printf '%-15s %s\n' "$name" "${titles[$name]}"; done
    echo "quick           the everyday loop: the stage asan alone"
    exit 0
    ;;
  -h | --help)
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
    exit 0
    ;;
  "")
    full_setup
    run=("${names[@]}")
    ;;
  quick)
    [ $# -eq 1 ] || fail "quick takes no other argument"
    run=(asan)
    ;;
  *)
    if [ $# -eq 1 ] && [[ $1 =~ ^[0-9]+$ ]]; then  # the full run's older form: seconds per fuzz target
      export FUZZ_SECONDS=$1
      full_setup
      run=("${names[@]}")
    else
      for name in "$@"; do
        [ -n "${titles[$name]+set}" ] || fail "no stage $name (scripts/test.sh --list names them)"
      done
      run=("$@")
    fi
    ;;
esac

# Every stage's compilations go through the compiler cache, which the base
# set of setup.sh installs.
scripts/setup.sh
use_ccache "$PWD"

# The time of each stage run so far, printed however the run ends.
times=()
current=
started=$SECONDS
report() {
  local status=$?
  [ -z "$current" ] || times+=("$current $((SECONDS - stage_start)) (failed)")
  [ ${#times[@]} -gt 0 ] || return 0
  echo "== stage times"
  local line name secs what
  for line in "${times[@]}"; do
    read -r name secs what <<<"$line"
    printf '  %-15s %3dm%02ds%s\n' "$name" $((secs / 60)) $((secs % 60)) "${what:+ $what}"
  done
  secs=$((SECONDS - started))
  printf '  %-15s %3dm%02ds\n' total $((secs / 60)) $((secs % 60))
  return "$status"
}
trap report EXIT

for name in "${run[@]}"; do
  echo "== ${titles[$name]}"
  current=$name
  stage_start=$SECONDS
  ${commands[$name]}
  times+=("$name $((SECONDS - stage_start))")
  current=
done
