'use strict';
// Command Code's interactive UI in a terminal: a turn of seven model requests
// (a file created, edited with non-ASCII text, written whole again, a failing
// edit, a second file created and edited), a second prompt, /exit. Command
// Code starts every hook detached, without a controlling terminal, and has no
// prompt event: every sequence, a turn's "start" at its first tool event
// among them, must reach the terminal the agent runs in through the ancestor
// route, read as a terminal parses it, directly and through tmux with
// passthrough on.
const assert = require('node:assert/strict');
const path = require('node:path');
const {describe, it, before, after} = require('node:test');
const {rawSequences, shownSequences, wrappedSequences} = require('../lib/frame.js');
const {hookCommand} = require('../lib/register.js');
const {checkSession, expectedTexts, shownTexts} = require('./checks.js');
const {runTuiSession} = require('./session.js');

// The events of the scripted session, in order, with their tool and file.
const EVENTS = [
  ['SessionStart'],
  ['PreToolUse', 'write_file', 'a.txt'], ['PostToolUse', 'write_file', 'a.txt'],
  ['PreToolUse', 'edit_file', 'a.txt'], ['PostToolUse', 'edit_file', 'a.txt'],
  ['PreToolUse', 'write_file', 'a.txt'], ['PostToolUse', 'write_file', 'a.txt'],
  ['PreToolUse', 'edit_file', 'a.txt'], ['PostToolUse', 'edit_file', 'a.txt'],
  ['PreToolUse', 'write_file', 'b.txt'], ['PostToolUse', 'write_file', 'b.txt'],
  ['PreToolUse', 'edit_file', 'b.txt'], ['PostToolUse', 'edit_file', 'b.txt'],
  ['Stop'],
  ['PreToolUse', 'edit_file', 'b.txt'], ['PostToolUse', 'edit_file', 'b.txt'],
  ['Stop'],
];

// What each call shows, worked out by hand: [e] or [e, file, k, r].
const SHOWN = [
  [['open']],
  [['start'], ['pre', 'a.txt']], [['edit', 'a.txt', 'create', [[1, 3]]]],
  [['pre', 'a.txt']], [['edit', 'a.txt', undefined, [[2, 1]]]],
  [['pre', 'a.txt']], [['edit', 'a.txt', 'update', [[1, 1], [3, 1]]]],
  [['pre', 'a.txt']], [],
  [['pre', 'b.txt']], [['edit', 'b.txt', 'create', [[1, 3]]]],
  [['pre', 'b.txt']], [['edit', 'b.txt', undefined, [[2, 2]]]],
  [['stop']],
  [['start'], ['pre', 'b.txt']], [['edit', 'b.txt', undefined, [[4, 1]]]],
  [['stop']],
];

function eventsOf(s) {
  return s.records.map((r) => {
    const ev = r.event;
    return ev.tool_name ? [ev.hook_event_name, ev.tool_name, path.basename(ev.tool_input.file_path)] : [ev.hook_event_name];
  });
}

const short = (p) => (p.f ? [p.e, path.basename(p.f), ...(p.e === 'edit' ? [p.k, p.r] : [])] : [p.e]);

function tuiRun(title, options, checks) {
  describe(title, () => {
    let s;
    before(async () => {
      s = await runTuiSession(options);
    });
    after(async () => {
      if (s) await s.close();
    });
    it('is registered by install, sends the scripted events, and the hook answers each quietly and keeps the turn\'s snapshots', () => {
      assert.match(s.installed, /Command Code: added to .*\.commandcode\/settings\.json \(4 events\)/);
      assert.ok(s.exited, `the agent ended after /exit; screen:\n${s.screen}`);
      for (const q of s.requests) assert.equal(q.error, undefined, q.error);
      assert.deepEqual(eventsOf(s), EVENTS);
      assert.deepEqual(checkSession(s).map((x) => x.payloads.map(short)), SHOWN);
      // Nothing of the hook's shows in the UI but Command Code's own line.
      assert.doesNotMatch(s.screen, new RegExp(hookCommand('commandcode').replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
    });
    for (const [name, fn] of Object.entries(checks)) {
      it(name, () => fn(s, expectedTexts(checkSession(s))));
    }
  });
}

tuiRun('the interactive UI in a terminal, the hook in settings.json', {}, {
  'writes a bare OSC 777 sequence to the terminal for every event, in order': (s, texts) => {
    assert.deepEqual(shownTexts(shownSequences(s.outer), s.key), texts);
    assert.deepEqual(rawSequences(s.outer), shownSequences(s.outer), 'each written plainly');
  },
});

tuiRun('inside tmux with allow-passthrough on', {mux: 'tmux', muxConf: 'set -g allow-passthrough on\n'}, {
  'wraps every sequence for tmux passthrough': (s, texts) => {
    assert.deepEqual(shownTexts(wrappedSequences(s.inner, 'tmux'), s.key), texts);
    assert.deepEqual(rawSequences(s.inner), []);
  },
  'lets every sequence through to the outer terminal, in order': (s, texts) => {
    assert.deepEqual(shownTexts(shownSequences(s.outer), s.key), texts);
  },
});
