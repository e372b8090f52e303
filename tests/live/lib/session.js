'use strict';
// Running one scripted agent session to its end, whatever happens in it.
// Agent-neutral.
const {readRecords} = require('./records.js');
const {endProcessesWith} = require('./processes.js');

// Runs `drive(ctx)` on a prepared session `ctx` (a HOME from makeHome with
// `rec`, the recording folder in the agent's AGENT_REC_DIR, and `standIn`)
// and resolves to what the checks read: {home, app, state, key, records,
// requests, close()} and what `drive` resolved to. Whatever happened,
// `release()` runs first (to let go of what the session may still wait on),
// then whatever of the agent still runs is ended, also behind a terminal, and
// the stand-in stopped; on a failure the HOME is removed too before the
// failure is passed on.
async function driveSession(ctx, drive, release = () => {}) {
  let extra;
  let failure = null;
  try {
    extra = await drive(ctx);
  } catch (err) {
    failure = err;
  }
  release();
  endProcessesWith(`AGENT_REC_DIR=${ctx.rec}`);
  await ctx.standIn.close();
  if (failure) {
    await ctx.close();
    throw failure;
  }
  return {
    home: ctx.home, app: ctx.app, state: ctx.state, key: ctx.key, close: ctx.close,
    records: readRecords(ctx.rec), requests: ctx.standIn.requests, ...extra,
  };
}

module.exports = {driveSession};
