'use strict';
// Typing a session's prompts into an agent's interactive UI and leaving it,
// the part every terminal-driven session shares. Agent-neutral.
const {waitFor} = require('./records.js');

// How many of `records` are the event `name` and pass `own` (by default all);
// `nameOf(event)` reads an event's name (by default its hook_event_name).
const byHookEventName = (ev) => ev.hook_event_name;
const count = (records, name, own = () => true, nameOf = byHookEventName) =>
  records.filter((r) => r.event && nameOf(r.event) === name && own(r)).length;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// In the terminal `term` (startTerminal) of the session `ctx` (its `rec`, the
// recording folder): waits for the prompt box (`ready`, a RegExp), types each
// of `turns`, waiting up to `stopMs` for its Stop and for the prompt box again,
// then types `quit` and waits for the agent to exit and for `ends` SessionEnd
// calls (up to `endMs`; a missing one is left to the checks), counting only
// the records that pass `own` (by default all). Kills the terminal whatever
// happens; `nameOf` as for count. Resolves to {exited, screen}: the screen as it was when the agent
// had not exited, else as it was left.
async function typePrompts(ctx, term, {ready, turns, quit, stopMs, ends = 1, endMs = 15000, own, nameOf = byHookEventName}) {
  let exited = false;
  let screen = '';
  try {
    await term.waitScreen(ready, 'the prompt box');
    for (const [i, text] of turns.entries()) {
      term.type(text);
      await sleep(300);
      term.key('Enter');
      await waitFor(ctx.rec, (rs) => count(rs, 'Stop', own, nameOf) > i, `Stop ${i + 1}`, stopMs);
      await term.waitScreen(ready, 'the prompt box again');
      await sleep(500);
    }
    term.type(quit);
    await sleep(300);
    term.key('Enter');
    exited = await term.waitExit(30000);
    if (!exited) screen = term.screen();
    // SessionEnd's hook may still be running when the UI is gone.
    const what = ends === 1 ? 'SessionEnd' : `${ends} SessionEnd calls`;
    await waitFor(ctx.rec, (rs) => count(rs, 'SessionEnd', own, nameOf) >= ends, what, endMs).catch(() => {});
  } finally {
    screen = screen || term.screen();
    term.kill();
  }
  return {exited, screen};
}

// In the terminal `term`, each of `turns` (names in the stand-in's script)
// typed in as the prompt `[turn:NAME] go on` once `pause` ms have passed and
// sent `settle` ms later, and `turnEnded(n)` (n counting from 1) waited for.
// Resolves to how long each turn took from its Enter, in ms.
async function typeTurns(term, turns, turnEnded, {pause, settle}) {
  const turnMs = [];
  for (const [i, turn] of turns.entries()) {
    await sleep(pause);
    term.type(`[turn:${turn}] go on`);
    await sleep(settle);
    const t0 = Date.now();
    term.key('Enter');
    await turnEnded(i + 1);
    turnMs.push(Date.now() - t0);
  }
  return turnMs;
}

module.exports = {count, sleep, typePrompts, typeTurns};
