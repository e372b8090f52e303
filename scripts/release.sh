#!/usr/bin/env bash
# Builds the release artefacts of the version that CMakeLists.txt declares, on
# an x86-64 Linux machine, into OUTDIR (default dist/):
#   quarvo-hook-<version>-linux-x86_64.tar.gz   static, stripped quarvo-hook,
#   quarvo-hook-<version>-linux-aarch64.tar.gz  README.md, LICENSE and the
#                                               Claude Code marketplace
#                                               (.claude-plugin/, plugin/) in a
#                                               directory of the same name
#   quarvo-hook_<version>_amd64.deb             the Debian packages (CPack)
#   quarvo-hook_<version>_arm64.deb
#   quarvo-hook-<version>-macos-arm64.tar.gz    quarvo-hook for macOS (scripts/macos.sh),
#   quarvo-hook-<version>-macos-x86_64.tar.gz   built and linked here, never run here
#   SHA256SUMS                                  sha256sum -c checks them all
# Each artefact is usable as soon as it is written: its line goes into
# SHA256SUMS then (the file starts empty), so a run cut short leaves the
# artefacts made so far, each listed. The whole run takes over an hour on a
# 2-core machine (the aarch64 and macOS builds, libsodium and the cross
# toolchains the first time); --deb builds the x86-64 .deb alone, one static
# build, a few minutes.
# Archives and packages are reproducible: names sorted, owned by root, every
# time stamp that of the last commit (or SOURCE_DATE_EPOCH when set).
#   usage: scripts/release.sh [--deb] [OUTDIR]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(uname -m)" != x86_64 ]; then
  echo "release.sh: runs on x86-64 Linux (aarch64 is cross-compiled)" >&2
  exit 1
fi
debOnly=0
if [ "${1:-}" = --deb ]; then
  debOnly=1
  shift
fi
if [ "$debOnly" = 1 ]; then scripts/setup.sh; else scripts/setup.sh --aarch64; fi

mkdir -p "${1:-dist}"
out=$(cd "${1:-dist}" && pwd)
: >"$out/SHA256SUMS"
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
work=$(mktemp -d "${TMPDIR:-/tmp}/quarvo-release.XXXXXX")
trap 'rm -rf "$work"' EXIT

files=()
# Lists the artefact NAME in SHA256SUMS, now that it is whole.
listed() {
  files+=("$1")
  (cd "$out" && sha256sum "$1" >>SHA256SUMS)
}
# Configures and builds BUILD with the CMake arguments that follow.
build() {
  local dir=$1
  shift
  if ! { cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVO_TESTS=OFF "$@" &&
         cmake --build "$dir"; } >"$work/build.log" 2>&1; then
    cat "$work/build.log" >&2
    exit 1
  fi
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
}
# Packs the binary BIN with README.md and LICENSE as NAME.tar.gz.
pack() {
  local bin=$1 name=$2
  install -d -m 755 "$work/$name"
  install -m 755 "$bin" "$work/$name/"
  install -m 644 README.md LICENSE "$work/$name/"
  # The Claude Code marketplace: `/plugin marketplace add` on the folder.
  install -D -m 644 .claude-plugin/marketplace.json "$work/$name/.claude-plugin/marketplace.json"
  install -D -m 644 plugin/.claude-plugin/plugin.json "$work/$name/plugin/.claude-plugin/plugin.json"
  install -D -m 644 plugin/hooks/hooks.json "$work/$name/plugin/hooks/hooks.json"
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" -C "$work" -cf - "$name" |
    gzip -9n >"$out/$name.tar.gz.part"
  mv "$out/$name.tar.gz.part" "$out/$name.tar.gz"
  listed "$name.tar.gz"
}

arches=(x86_64 aarch64)
[ "$debOnly" = 1 ] && arches=(x86_64)
for arch in "${arches[@]}"; do
  toolchain=()
  [ "$arch" = aarch64 ] && toolchain=(--toolchain cmake/aarch64-linux-gnu.cmake)
  build "build-release-$arch" -DQUARVO_STATIC=ON "${toolchain[@]}"
  cmake --install "build-release-$arch" --prefix "$work/$arch" --strip >/dev/null
  # A release binary must run on any Linux of its architecture: static, so no
  # program interpreter and no shared library.
  if readelf -lW "$work/$arch/bin/quarvo-hook" | grep -q 'program interpreter'; then
    echo "release.sh: $arch quarvo-hook is not static" >&2
    exit 1
  fi
  [ "$debOnly" = 1 ] || pack "$work/$arch/bin/quarvo-hook" "quarvo-hook-$version-linux-$arch"

  (cd "build-release-$arch" && SOURCE_DATE_EPOCH=$epoch cpack -B "$work/deb-$arch" >/dev/null)
  for deb in "$work/deb-$arch"/*.deb; do
    cp "$deb" "$out/$(basename "$deb").part"
    mv "$out/$(basename "$deb").part" "$out/$(basename "$deb")"
    listed "$(basename "$deb")"
  done
done

if [ "$debOnly" = 1 ]; then
  echo "release $version in $out (the x86-64 .deb alone):"
  (cd "$out" && ls -l "${files[@]}" SHA256SUMS | awk '{printf "  %-44s %9d bytes\n", $NF, $5}')
  exit 0
fi

# macOS: linked to libSystem alone. Linked with -s: without the debug map,
# which names each object file with its time, the linker's UUID, a hash of the
# file, is the same from build to build. llvm-strip signs the arm64 binary
# again, as Zig's linker did.
for arch in arm64 x86_64; do
  args=$(scripts/macos.sh cmake-args "$arch")
  mapfile -t toolchain <<<"$args"
  build "build-release-macos-$arch" -DCMAKE_EXE_LINKER_FLAGS=-s "${toolchain[@]}"
  install -d "$work/macos-$arch"
  llvm-strip-14 -o "$work/macos-$arch/quarvo-hook" "build-release-macos-$arch/quarvo-hook"
  scripts/macos.sh check "$arch" "$work/macos-$arch/quarvo-hook" >/dev/null
  pack "$work/macos-$arch/quarvo-hook" "quarvo-hook-$version-macos-$arch"
done

echo "release $version in $out:"
(cd "$out" && ls -l "${files[@]}" SHA256SUMS | awk '{printf "  %-44s %9d bytes\n", $NF, $5}')
