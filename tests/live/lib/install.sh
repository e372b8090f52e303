#!/usr/bin/env bash
# Installs one pinned npm package (a coding agent, or Zig) into the cache
# outside the checkout (scripts/lib/cache.sh), agents/<name>@<version>-<arch>/
# (the name without its scope, the machine's architecture), with the
# machine's npm and without running the package's install scripts; installs
# node and npm with apt when missing. A finished install (its stamp written
# last) is reused by every clone; an unfinished one is never seen. Prints the
# install prefix on standard output.
# Further PKG@VERSION arguments are installed beside it in the same prefix,
# holding a dependency at a version that works (Command Code's).
#   usage: tests/live/lib/install.sh PKG@VERSION [HELD@VERSION...]
set -euo pipefail
pkg=${1:?usage: install.sh PKG@VERSION}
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
npm install --ignore-scripts --no-audit --no-fund --no-save --loglevel=error \
  --prefix "$work" "$pkg" "$@" >&2
touch "$work/.installed"
rm -rf "$prefix"
mv "$work" "$prefix"
trap - EXIT
echo "$prefix"
