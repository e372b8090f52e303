#!/usr/bin/env bash
# Checks what users download and install. Runs scripts/release.sh into a
# temporary directory and verifies its artefacts: SHA256SUMS matches, each
# archive holds exactly its directory with quarvo-hook, README.md, LICENSE and
# the Claude Code marketplace (the same files as the tree's),
# each binary is static and prints the version (the aarch64 one under
# qemu-aarch64), each package holds /usr/bin/quarvo-hook and the two documents
# for its architecture; each macOS binary passes scripts/macos.sh's checks
# (nothing here runs it). Then installs this machine's package with dpkg -i,
# runs /usr/bin/quarvo-hook on a sample edit event (output line and snapshot
# file checked) and removes the package with dpkg -r. When quarvo-hook is
# already installed from a package here, that installation is left alone and
# the install step is skipped.
#   usage: scripts/check-release.sh
set -euo pipefail
cd "$(dirname "$0")/.."
SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
work=$(mktemp -d "${TMPDIR:-/tmp}/quarvo-check-release.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "check-release: $*" >&2; exit 1; }

scripts/release.sh "$work/dist" >"$work/release.log" 2>&1 || { cat "$work/release.log" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-release-x86_64/CMakeCache.txt)
dist=$work/dist
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
[ "$(wc -l <"$dist/SHA256SUMS")" -eq 6 ] || fail "SHA256SUMS does not list the 6 artefacts"

# Unpacks NAME.tar.gz into the work directory; it must hold NAME/ with
# quarvo-hook and this tree's README.md and LICENSE, and nothing else.
unpack() {
  local name=$1 listing
  listing=$(tar -tzf "$dist/$name.tar.gz" | LC_ALL=C sort | tr '\n' ' ')
  [ "$listing" = "$name/ $name/.claude-plugin/ $name/.claude-plugin/marketplace.json $name/LICENSE $name/README.md $name/plugin/ $name/plugin/.claude-plugin/ $name/plugin/.claude-plugin/plugin.json $name/plugin/hooks/ $name/plugin/hooks/hooks.json $name/quarvo-hook " ] ||
    fail "$name.tar.gz holds: $listing"
  tar -xzf "$dist/$name.tar.gz" -C "$work"
  for f in LICENSE README.md .claude-plugin/marketplace.json plugin/.claude-plugin/plugin.json plugin/hooks/hooks.json; do
    cmp -s "$work/$name/$f" "$f" || fail "$name.tar.gz has another $f than the source tree"
  done
}

qemu=(qemu-aarch64)
for arch in x86_64 aarch64; do
  name=quarvo-hook-$version-linux-$arch
  unpack "$name"
  bin=$work/$name/quarvo-hook
  machine=$(readelf -hW "$bin" | sed -n 's/^ *Machine: *//p')
  run=("$bin")
  case $arch in
    x86_64) [ "$machine" = "Advanced Micro Devices X86-64" ] || fail "$arch binary is for $machine" ;;
    aarch64) [ "$machine" = AArch64 ] || fail "$arch binary is for $machine"; run=("${qemu[@]}" "$bin") ;;
  esac
  ! readelf -lW "$bin" | grep -q 'program interpreter' || fail "$arch binary is not static"
  [ "$(env -i "${run[@]}" version)" = "$version" ] || fail "$arch binary does not print $version"
done
for arch in arm64 x86_64; do
  name=quarvo-hook-$version-macos-$arch
  unpack "$name"
  scripts/macos.sh check "$arch" "$work/$name/quarvo-hook" >/dev/null
done

for deb in amd64 arm64; do
  file=$dist/quarvo-hook_${version}_$deb.deb
  [ "$(dpkg-deb -f "$file" Package Version Architecture | tr '\n' ' ')" = \
    "Package: quarvo-hook Version: $version Architecture: $deb " ] || fail "$file: wrong control fields"
  [ -z "$(dpkg-deb -f "$file" Depends)" ] || fail "$file depends on packages"
  files=$(dpkg-deb -c "$file" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort | tr '\n' ' ')
  [ "$files" = "./usr/bin/quarvo-hook ./usr/share/doc/quarvo-hook/LICENSE ./usr/share/doc/quarvo-hook/README.md ./usr/share/quarvo-hook/claude-marketplace/.claude-plugin/marketplace.json ./usr/share/quarvo-hook/claude-marketplace/plugin/.claude-plugin/plugin.json ./usr/share/quarvo-hook/claude-marketplace/plugin/hooks/hooks.json " ] ||
    fail "$file holds: $files"
done
echo "release $version: 4 archives (2 for macOS, not run) and 2 packages verified"

# dpkg, repeated while another installation holds its lock.
dpkgWaiting() {
  local i
  for i in $(seq 120); do
    if $SUDO dpkg "$@" >"$work/dpkg.log" 2>&1; then return 0; fi
    grep -q 'lock' "$work/dpkg.log" || break
    sleep 5
  done
  cat "$work/dpkg.log" >&2
  return 1
}

if dpkg-query -W -f='${Status}' quarvo-hook 2>/dev/null | grep -q 'install ok installed'; then
  echo "quarvo-hook is installed on this machine: left as it is, install check skipped"
  exit 0
fi
deb=$dist/quarvo-hook_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no package for $(dpkg --print-architecture)"
dpkgWaiting -i "$deb" || fail "dpkg -i failed"
removed=0
trap '[ "$removed" = 1 ] || $SUDO dpkg -r quarvo-hook >/dev/null 2>&1; rm -rf "$work"' EXIT
[ "$(command -v quarvo-hook)" = /usr/bin/quarvo-hook ] || fail "quarvo-hook is not /usr/bin/quarvo-hook once installed"
[ -f /usr/share/doc/quarvo-hook/LICENSE ] && [ -f /usr/share/doc/quarvo-hook/README.md ] ||
  fail "the documents are not under /usr/share/doc/quarvo-hook"

# An edit event in a home that asks for output without a link: an unsigned
# line naming the snapshot stored of the file's previous content.
home=$work/home
mkdir -p "$home/.quarvo"
printf 'always = 1\n' >"$home/.quarvo/hook.conf"
out=$(env -i HOME="$home" /usr/bin/quarvo-hook claude <tests/data/post-tool-use-edit.json 2>"$work/err")
[ ! -s "$work/err" ] || fail "the installed hook wrote to standard error: $(cat "$work/err")"
session=5f0c2a9e-7d41-4c1b-9a53-2e8f6d0b7c11
name=$(printf '%s' /home/dev/app/main.py | sha256sum | cut -c1-32)
body=${out#'{"terminalSequence":"\u001b]777;quarvo-link;'}
body=${body%'\u0007"}'}
[ "$body" != "$out" ] || fail "not an output line: $out"
while [ $((${#body} % 4)) -ne 0 ]; do body+='='; done
payload=$(printf '%s' "$body" | basenc -d --base64url)
want='{"v":1,"e":"edit","s":"'$session'","c":"/home/dev/app","f":"/home/dev/app/main.py","n":"'$name'","r":[[4,2],[12,1]]}'
[ "$payload" = "$want" ] || fail "payload $payload, expected $want"
[ "$(head -n1 "$home/.quarvo/base/$session/$name")" = "QUARVO-BASE 1 content" ] || fail "no snapshot stored"

dpkgWaiting -r quarvo-hook || fail "dpkg -r failed"
removed=1
[ ! -e /usr/bin/quarvo-hook ] && [ ! -e /usr/share/doc/quarvo-hook ] && [ ! -e /usr/share/quarvo-hook ] || fail "files left after dpkg -r"
echo "package: installed with dpkg -i, ran on a sample edit event, removed with dpkg -r"
