#!/usr/bin/env bash
# Builds quarvo-hook and runs it on the sample events in a throw-away HOME whose
# state directory has a link socket, a link key and always=1, printing each
# output line and the payload it carries.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh perl
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVO_TESTS=OFF >/dev/null
cmake --build build-demo --target quarvo-hook >/dev/null

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
state="$home/.quarvo"
mkdir -m 700 "$state"
perl -MSocket -e 'my $s; socket($s, PF_UNIX, SOCK_STREAM, 0) or die; bind($s, pack_sockaddr_un($ARGV[0])) or die' "$state/link.sock"
head -c 32 /dev/urandom >"$state/link.key"
printf 'always = 1\n' >"$state/hook.conf"

payload() {  # the base64url body of an output line, decoded
  local body=${1#*quarvo-link;}
  body=${body%%\\u0007*}
  body=$(printf '%s' "$body" | tr '_-' '/+')
  while [ $(( ${#body} % 4 )) -ne 0 ]; do body+="="; done
  printf '%s' "$body" | base64 -d
}

for event in user-prompt-submit session-start pre-tool-use-edit post-tool-use-edit \
             post-tool-use-edit-null-original post-tool-use-write-create post-tool-use-write-update \
             post-tool-use-notebook-edit stop subagent-stop session-end; do
  line=$(HOME="$home" TERM_PROGRAM=Quarvo build-demo/quarvo-hook claude <"tests/data/$event.json")
  printf '%s\n  line:    %s\n  payload: %s\n' "$event" "$line" "$(payload "$line")"
  if [ -d "$state/base" ] && [[ $event == post-* ]]; then
    find "$state/base" -type f -printf '  snapshot: %P (%s bytes)\n'
  fi
done
