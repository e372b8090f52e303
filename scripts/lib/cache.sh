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

# Sends every compilation of the CMake trees configured from here on through
# ccache, its store in the cache: the same sources are compiled into several
# trees in one run (the tests' Release tree, the release's, aarch64's), and
# again by the next run in another clone. Paths under ROOT are hashed as
# relative ones and the build folder not at all, so a clone elsewhere on the
# machine hits the same entries; what a compilation embeds of its own paths
# (the tests' data folder, the program's path) is in its -D flags, which are
# hashed as they are. Nothing happens where ccache is not installed.
use_ccache() {  # ROOT
  command -v ccache >/dev/null || return 0
  export CCACHE_DIR=${CCACHE_DIR:-$(cache_dir ccache)}
  export CCACHE_BASEDIR=$1 CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
}
