'use strict';
// The `quarvo-hook` an agent finds first on its PATH in a session (the
// recording wrapper in front of the real program, nothing, or a program
// that hangs) and the environment that puts it there. Agent-neutral.
const fs = require('node:fs');
const path = require('node:path');

const RECORD_HOOK = path.resolve(__dirname, 'record-hook.sh');

// Makes ctx.bin/quarvo-hook `kind`: 'record' (the recording wrapper in front
// of the real program), 'missing' (nothing), 'hung' (a program that notes its
// pid and start time in $AGENT_REC_DIR/hung, then sleeps for a minute).
function installHook(ctx, kind) {
  const target = path.join(ctx.bin, 'quarvo-hook');
  if (kind === 'record') fs.symlinkSync(RECORD_HOOK, target);
  if (kind === 'hung') {
    fs.writeFileSync(target, '#!/bin/sh\necho "$$ $(date +%s%N)" >>"$AGENT_REC_DIR/hung"\nexec sleep 60\n', {mode: 0o755});
  }
}

// The runs of the hung program noted in the recording folder `rec`, as
// {pid, startMs, alive}: `alive` whether it is still there (a zombie is not).
function hungRuns(rec) {
  const file = path.join(rec, 'hung');
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').trim().split('\n').map((l) => {
    const [pid, ns] = l.split(' ');
    const x = {pid: Number(pid), startMs: Number(BigInt(ns) / 1000000n)};
    try {
      x.alive = !/^\d+ \(.*\) Z/.test(fs.readFileSync(`/proc/${x.pid}/stat`, 'utf8'));
    } catch {
      x.alive = false;
    }
    return x;
  });
}

// What the agent's environment holds whatever the agent: ctx.bin first on
// PATH (then `rest`), a UTF-8 locale, a colour terminal, and what the
// recording hook reads.
function recordingEnv(ctx, rest) {
  return {
    PATH: `${ctx.bin}:${rest}`,
    HOME: ctx.home,
    LANG: 'C.UTF-8',
    TERM: 'xterm-256color',
    AGENT_REC_DIR: ctx.rec,
    AGENT_REC_WORK: ctx.app,
    AGENT_REC_HOOK: ctx.hook,
  };
}

module.exports = {hungRuns, installHook, recordingEnv, RECORD_HOOK};
