#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine, when missing:
# the base set, the packages named as arguments, and with --aarch64 the cross
# toolchain, qemu-user and the arm64 libraries. A package of another
# architecture (name:arch) adds that architecture to dpkg first.
#   usage: scripts/setup.sh [--aarch64] [PACKAGE...]
set -euo pipefail
want=(g++ cmake ninja-build ccache pkg-config libsodium-dev libgtest-dev libdtl-dev nlohmann-json3-dev)
for arg in "$@"; do
  if [ "$arg" = --aarch64 ]; then
    want+=(g++-aarch64-linux-gnu qemu-user libsodium-dev:arm64 libgtest-dev:arm64)
  else
    want+=("$arg")
  fi
done
need=()
# A name without an architecture is the machine's own package (or one for
# all architectures): another architecture's of the same name does not count.
native=$(dpkg --print-architecture)
have() {
  local names=("$1")
  [ "${1#*:}" != "$1" ] || names=("$1:$native" "$1:all")
  dpkg-query -W -f='${Status}\n' "${names[@]}" 2>/dev/null | grep -q 'install ok installed'
}
for pkg in "${want[@]}"; do
  have "$pkg" || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  for pkg in "${need[@]}"; do
    arch=${pkg#*:}
    if [ "$arch" != "$pkg" ] && [ "$arch" != "$native" ] &&
       ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      $SUDO dpkg --add-architecture "$arch"
    fi
  done
  $SUDO apt-get update -qq
  # Waits for the package lock when another installation holds it.
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq -o DPkg::Lock::Timeout=600 \
    "${need[@]}" >/dev/null
fi
