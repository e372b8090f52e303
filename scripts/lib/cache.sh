# Sourced: where what is built or installed from third-party sources is kept,
# outside the checkout, so that every clone on the machine reuses it. Each
# entry is keyed by its version (and toolchain) and trusted only once its
# stamp, written last, is there: a killed build leaves an entry without one.
#   QUARVO_CACHE   the cache (default ${XDG_CACHE_HOME:-$HOME/.cache}/quarvo-hook)
QUARVO_CACHE=${QUARVO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quarvo-hook}

# Creates the folder SUB of the cache and prints its absolute path.
cache_dir() {  # SUB
  mkdir -p "$QUARVO_CACHE/$1"
  (cd "$QUARVO_CACHE/$1" && pwd -P)
}

# Holds the lock DIR/.lock until this shell ends, so that two runs (two
# clones, two stages) never build the same entry at once.
cache_lock() {  # DIR
  exec 9>"$1/.lock"
  flock 9
}
