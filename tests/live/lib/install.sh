#!/usr/bin/env bash
# Installs one pinned npm package (a coding agent, or Zig) into the cache
# outside the checkout (scripts/lib/cache.sh), agents/<name>@<version>-<arch>/
# (the name without its scope, the machine's architecture), with the
# machine's npm and without running the package's install scripts; installs
# node and npm with apt when missing. A finished install (its stamp written
# last) is reused by every clone; an unfinished one is never seen. Prints the
# install prefix on standard output.
#   usage: tests/live/lib/install.sh PKG@VERSION [HELD@VERSION...]
#          tests/live/lib/install.sh --packed PKG@VERSION DEP@VERSION...
# Further PKG@VERSION arguments are installed beside it in the same prefix,
# holding a dependency at a version that works (Command Code's). With
# --packed, for a package whose own dependencies do not all install (Letta
# Code's name two that are not in the registry): the package as `npm pack`
# gives it, unpacked into node_modules/, with only the pinned DEPs installed
# beside it.
set -euo pipefail
packed=
if [ "${1:-}" = --packed ]; then packed=1; shift; fi
pkg=${1:?usage: install.sh [--packed] PKG@VERSION [DEP@VERSION...]}
shift
case $pkg in
  ?*@[0-9]*) ;;
  *) echo "install.sh: give an exact version, as in @scope/name@1.2.3" >&2; exit 2 ;;
esac
. "$(dirname "$0")/../../../scripts/lib/cache.sh"
cache=$(cache_dir agents)
prefix="$cache/${pkg##*/}-$(uname -m)"
if [ -f "$prefix/.installed" ]; then
  echo "$prefix"
  exit 0
fi
cache_lock "$cache"
if [ -f "$prefix/.installed" ]; then  # installed by the run that held the lock
  echo "$prefix"
  exit 0
fi

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq nodejs npm >/dev/null
fi

# Install beside the final place and move it there whole, so an interrupted
# install never passes for a finished one.
work=$(mktemp -d "$cache/.install.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "installing $pkg into $cache" >&2
if [ -n "$packed" ]; then
  # The package goes in after the others: npm would prune it as extraneous.
  npm install --ignore-scripts --no-audit --no-fund --no-save --loglevel=error \
    --prefix "$work" "$@" >&2
  name=${pkg%@*}
  mkdir -p "$work/node_modules/$name"
  tarball=$(cd "$work" && npm pack --silent "$pkg" | tail -n 1)
  tar -xzf "$work/$tarball" -C "$work/node_modules/$name" --strip-components=1
  rm "$work/$tarball"
else
  npm install --ignore-scripts --no-audit --no-fund --no-save --loglevel=error \
    --prefix "$work" "$pkg" "$@" >&2
fi
touch "$work/.installed"
rm -rf "$prefix"
mv "$work" "$prefix"
trap - EXIT
echo "$prefix"
