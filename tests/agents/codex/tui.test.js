'use strict';
// Codex CLI's interactive UI in a terminal: two prompts, /quit. Codex starts
// every hook in a session of its own without a controlling terminal: every
// sequence must reach the terminal Codex runs in through the ancestor route,
// read as a terminal parses it, directly and through tmux with passthrough on.
const assert = require('node:assert/strict');
const {describe, it, before, after} = require('node:test');
const {decodeBody, payloadText, rawSequences, shownSequences, wrappedSequences} = require('../lib/frame.js');
const {runTuiSession} = require('./session.js');

const EVENTS = ['SessionStart', 'UserPromptSubmit', 'Stop', 'UserPromptSubmit', 'Stop', 'SessionEnd'];
const CODES = {SessionStart: 'open', UserPromptSubmit: 'start', Stop: 'stop', SessionEnd: 'close'};

const expectedTexts = (s) => s.records.map(({event: ev}) =>
  payloadText({v: 1, e: CODES[ev.hook_event_name], s: ev.session_id, c: ev.cwd, b: ev.hook_event_name === 'Stop' ? 0 : undefined}));
const shownTexts = (bodies, key) => bodies.map((body) => decodeBody(body, key).payloadText);

function tuiRun(title, options, checks) {
  describe(title, () => {
    let s;
    before(async () => {
      s = await runTuiSession(options);
    });
    after(async () => {
      if (s) await s.close();
    });
    it('sends the lifecycle events to the hook, which answers each quietly', () => {
      assert.ok(s.exited, `the agent ended after /quit; screen:\n${s.screen}`);
      assert.deepEqual(s.records.map((r) => r.event.hook_event_name), EVENTS);
      for (const r of s.records) {
        assert.deepEqual([r.argv, r.status, r.stdout, r.stderr], [['codex'], 0, '', ''], r.id);
      }
    });
    for (const [name, fn] of Object.entries(checks)) it(name, () => fn(s, expectedTexts(s)));
  });
}

tuiRun('the interactive UI in a terminal, the hook in hooks.json', {}, {
  'writes a bare OSC 777 sequence to the terminal for every event, in order, session end included': (s, texts) => {
    assert.deepEqual(shownTexts(shownSequences(s.outer), s.key), texts);
    assert.deepEqual(rawSequences(s.outer), shownSequences(s.outer), 'each written plainly');
  },
});

tuiRun('inside tmux with allow-passthrough on', {mux: 'tmux', muxConf: 'set -g allow-passthrough on\n'}, {
  'wraps every sequence for tmux passthrough': (s, texts) => {
    assert.deepEqual(shownTexts(wrappedSequences(s.inner, 'tmux'), s.key), texts);
  },
  'lets every sequence through to the outer terminal, in order': (s, texts) => {
    assert.deepEqual(shownTexts(shownSequences(s.outer), s.key), texts);
  },
});
