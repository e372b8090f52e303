#!/usr/bin/env bash
# Installs one pinned npm package (a coding agent) into the project's cache,
# .cache/agents/<name>@<version>/ (the name without its scope), with the
# machine's npm and without running the package's install scripts; installs
# node and npm with apt when missing. A finished install is reused. Prints the
# install prefix on standard output.
#   usage: tests/agents/lib/install.sh PKG@VERSION
set -euo pipefail
pkg=${1:?usage: install.sh PKG@VERSION}
case $pkg in
  ?*@[0-9]*) ;;
  *) echo "install.sh: give an exact version, as in @scope/name@1.2.3" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/../../.." && pwd)
cache="$root/.cache/agents"
prefix="$cache/${pkg##*/}"
if [ -f "$prefix/.installed" ]; then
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
mkdir -p "$cache"
work=$(mktemp -d "$cache/.install.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "installing $pkg" >&2
npm install --ignore-scripts --no-audit --no-fund --no-save --loglevel=error \
  --prefix "$work" "$pkg" >&2
touch "$work/.installed"
rm -rf "$prefix"
mv "$work" "$prefix"
trap - EXIT
echo "$prefix"
