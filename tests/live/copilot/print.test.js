'use strict';
// `copilot -p`: no terminal, so nothing to show, but the hook still runs for
// every event, stays quiet and keeps the snapshots right.
const assert = require('node:assert/strict');
const {describe, it, before, after} = require('node:test');
const {checkSession} = require('./checks.js');
const {runPrintSession} = require('./session.js');

describe('copilot -p, a prompt and a resumed one', () => {
  let s;
  before(async () => {
    s = await runPrintSession();
  });
  after(async () => {
    if (s) await s.close();
  });
  it('ends each run with success, talking only to the stand-in', () => {
    assert.deepEqual(s.codes, [0, 0], s.output.slice(-2000));
    for (const q of s.requests) assert.equal(q.error, undefined, q.error);
  });
  it('runs the hook for every event without a terminal, quietly, with the right snapshots', () => {
    const names = s.records.map((r) => r.event.hook_event_name);
    assert.deepEqual(names.filter((n) => n === 'SessionEnd').length, 2, names.join(' '));
    assert.equal(s.records.filter((r) => r.event.hook_event_name === 'PostToolUse').length, 7, names.join(' '));
    checkSession(s);
  });
});
