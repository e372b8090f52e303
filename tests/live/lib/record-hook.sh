#!/usr/bin/env bash
# Recording stand-in for the hook command: installed on the agent's PATH under
# the hook's name, it keeps what the agent sends and what the hook answers, then
# passes the answer (output, errors, exit status) on. Each call gets the next
# free numbered folder in $AGENT_REC_DIR holding:
#   argv      the arguments, one a line
#   env       TERM_PROGRAM, TMUX and STY as the hook saw them
#   work/     a copy of $AGENT_REC_WORK (the agent's project) before the hook ran
#   stdin     the event, byte for byte
#   stdout, stderr, status   what $AGENT_REC_HOOK (the real hook) gave
#   base/     a copy of $HOME/.quarvo/base after the hook ran
#   done      written last
set -u
dir=${AGENT_REC_DIR:?}
n=1
until mkdir "$dir/$(printf %04d "$n")" 2>/dev/null; do
  n=$((n + 1))
  [ "$n" -lt 10000 ] || exit 0
done
rec="$dir/$(printf %04d "$n")"
printf '%s\n' "$@" >"$rec/argv"
printf 'TERM_PROGRAM=%s\nTMUX=%s\nSTY=%s\n' "${TERM_PROGRAM-}" "${TMUX-}" "${STY-}" >"$rec/env"
if [ -n "${AGENT_REC_WORK-}" ]; then cp -a "$AGENT_REC_WORK" "$rec/work"; fi
cat >"$rec/stdin"
"${AGENT_REC_HOOK:?}" "$@" <"$rec/stdin" >"$rec/stdout" 2>"$rec/stderr"
status=$?
echo "$status" >"$rec/status"
if [ -d "$HOME/.quarvo/base" ]; then cp -a "$HOME/.quarvo/base" "$rec/base"; fi
: >"$rec/done"
cat "$rec/stdout"
cat "$rec/stderr" >&2
exit "$status"
