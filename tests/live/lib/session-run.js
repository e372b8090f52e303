'use strict';
// One recorded session per group of checks: the session run once before its
// checks and closed after them, and the checks every scripted edit session
// in an interactive UI shares (the events the hook got, the file sequences,
// and what reaches the terminal directly and through tmux). Agent-neutral.
const assert = require('node:assert/strict');
const path = require('node:path');
const {describe, it, before, after} = require('node:test');
const {rawSequences, shownSequences, wrappedSequences} = require('./frame.js');
const {shownTexts} = require('./checks.js');

// Registers the group `title`: `start()` resolves to the session (with its
// close()), run before the first check, and `derive(s)` worked out from it
// once; each of `checks` ({name: fn(s, derived)}) is a test on it, in order;
// the session is closed after the last, also when `derive` threw.
function describeSession(title, start, checks, derive = () => undefined) {
  describe(title, () => {
    let s;
    let derived;
    before(async () => {
      s = await start();
      derived = derive(s);
    });
    after(async () => {
      if (s) await s.close();
    });
    for (const [name, fn] of Object.entries(checks)) it(name, () => fn(s, derived));
  });
}

// The events of a session's records, in order: the event's name, and for a
// tool event its tool and the base name of its tool_input.file_path.
const toolEvents = (s) => s.records.map((r) => {
  const ev = r.event;
  return ev.tool_name ? [ev.hook_event_name, ev.tool_name, path.basename(ev.tool_input.file_path)] : [ev.hook_event_name];
});

// [e, file, k, r] of each file payload of a walk (an agent's expectedSequences).
const fileSequences = (walk) => walk.flatMap((x) => x.payloads).filter((p) => p.f)
    .map((p) => [p.e, path.basename(p.f), ...(p.e === 'edit' ? [p.k, p.r] : [])]);

// Registers a scripted edit session: `start()` runs it; its first check
// holds that the agent quit on `quit`, the stand-in answered every request,
// `eventsOf(s)` equals `events` and the file payloads of `walk(s)` (which
// makes its own checks and returns the walk) equal `files`; then each of
// `checks`, called as fn(s, texts(s)), `texts` the payload texts the
// terminal must show.
function scriptedRun(title, start, {quit, events, eventsOf = toolEvents, files, walk, texts}, checks) {
  describeSession(title, start, {
    'sends the scripted events to the hook, which answers each quietly and keeps the right snapshots': (s) => {
      assert.ok(s.exited, `the agent ended after ${quit}; screen:\n${s.screen}`);
      for (const q of s.requests) assert.equal(q.error, undefined, q.error);
      assert.deepEqual(eventsOf(s), events);
      assert.deepEqual(fileSequences(walk(s)), files);
    },
    ...Object.fromEntries(Object.entries(checks).map(([name, fn]) => [name, (s) => fn(s, texts(s))])),
  });
}

// The check of a session run directly in the terminal: every payload text
// shown as a bare sequence, in order; `what` ends its name.
const bareChecks = (what) => ({
  [`writes a bare OSC 777 sequence to the terminal for every event, in order, ${what}`]: (s, texts) => {
    assert.deepEqual(shownTexts(shownSequences(s.outer), s.key), texts);
    assert.deepEqual(rawSequences(s.outer), shownSequences(s.outer), 'each written plainly');
  },
});

// The checks of a session run inside tmux with allow-passthrough on.
const TMUX_CHECKS = {
  'wraps every sequence for tmux passthrough': (s, texts) => {
    assert.deepEqual(shownTexts(wrappedSequences(s.inner, 'tmux'), s.key), texts);
    assert.deepEqual(rawSequences(s.inner), []);
  },
  'lets every sequence through to the outer terminal, in order': (s, texts) => {
    assert.deepEqual(shownTexts(shownSequences(s.outer), s.key), texts);
  },
};

// The first check of a session against the Chat Completions stand-in: the
// agent (`who`) ran to its end and quit with `quit`, and made only POSTs to
// .../chat/completions, each answered.
const chatRunChecks = (quit, who = 'the agent') => ({
  [`runs to its end and quits with ${quit}, talking only to the stand-in`]: (s) => {
    assert.ok(s.exited, `${who} ended after ${quit}; screen:\n${s.screen}`);
    assert.ok(s.requests.length > 0);
    for (const q of s.requests) {
      assert.equal(q.method, 'POST', q.url);
      assert.match(q.url, /\/chat\/completions$/);
      assert.equal(q.error, undefined, q.error);
    }
  },
});

// tmux with passthrough on, as a session's `mux` and `muxConf`.
const TMUX = {mux: 'tmux', muxConf: 'set -g allow-passthrough on\n'};

module.exports = {chatRunChecks, describeSession, scriptedRun, toolEvents, fileSequences, bareChecks, TMUX_CHECKS, TMUX};
