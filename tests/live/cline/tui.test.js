'use strict';
// Cline CLI's interactive UI in a terminal: two prompts, the first through a
// file created, a non-ASCII edit, a whole write of a file that is there
// (which editor refuses), an edit whose text is not found, a second file
// created and edited, the second an edit, then Ctrl-D. Cline awaits its tool
// hooks attached to its terminal and starts the others detached below it:
// every sequence must reach the terminal Cline runs in through the ancestor
// route, read as a terminal parses it, directly and through tmux with
// passthrough on. Then, with the first cline's hub daemon still running, a
// second cline hands its session to the daemon: its hooks run there with no
// terminal, and must show nothing and change nothing of what Cline does.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {describe, it, before, after} = require('node:test');
const {payloadText, rawSequences, shownSequences, wrappedSequences} = require('../lib/frame.js');
const {checkCalls, checkSnapshots, shownTexts} = require('../lib/checks.js');
const {expectedSequences} = require('./expect.js');
const {runTuiSession} = require('./session.js');

// The hook files run, in order, with the tool and the file of tool events.
const EVENTS = [
  ['TaskStart'],
  ['PreToolUse', 'editor', 'a.txt'], ['PostToolUse', 'editor', 'a.txt'],
  ['PreToolUse', 'editor', 'a.txt'], ['PostToolUse', 'editor', 'a.txt'],
  ['PreToolUse', 'editor', 'a.txt'], ['PostToolUse', 'editor', 'a.txt'],
  ['PreToolUse', 'editor', 'a.txt'], ['PostToolUse', 'editor', 'a.txt'],
  ['PreToolUse', 'editor', 'b.txt'], ['PostToolUse', 'editor', 'b.txt'],
  ['PreToolUse', 'editor', 'b.txt'], ['PostToolUse', 'editor', 'b.txt'],
  ['TaskComplete'],
  ['TaskStart'], ['PreToolUse', 'editor', 'b.txt'], ['PostToolUse', 'editor', 'b.txt'], ['TaskComplete'],
];

// [e, file, k, r] of each file sequence, worked out by hand: the two failed
// calls show their `pre` alone.
const FILE_SEQUENCES = [
  ['pre', 'a.txt'], ['edit', 'a.txt', 'create', [[1, 3]]],
  ['pre', 'a.txt'], ['edit', 'a.txt', undefined, [[2, 1]]],
  ['pre', 'a.txt'],
  ['pre', 'a.txt'],
  ['pre', 'b.txt'], ['edit', 'b.txt', 'create', [[1, 3]]],
  ['pre', 'b.txt'], ['edit', 'b.txt', undefined, [[2, 2]]],
  ['pre', 'b.txt'], ['edit', 'b.txt', undefined, [[4, 1]]],
];

const eventsOf = (records) => records.map(({event: ev}) =>
  (ev.tool_name ? [ev.file, ev.tool_name, path.basename((ev.tool_call || ev.tool_result).input.path)] : [ev.file]));

function tuiRun(title, options, checks) {
  describe(title, () => {
    let s;
    let first;
    let expected;
    before(async () => {
      s = await runTuiSession(options);
      first = options.second ? s.records.slice(0, EVENTS.length) : s.records;
      expected = expectedSequences(first, s.app);
    });
    after(async () => {
      if (s) await s.close();
    });
    it('registers through install, one file for each event', () => {
      assert.match(s.installed, /^Cline CLI: wrote TaskStart, TaskComplete, SessionShutdown, PreToolUse, PostToolUse in /);
    });
    it('sends the scripted events to the hook, which answers each quietly and keeps the right snapshots', () => {
      assert.ok(s.exited, `the agent ended after Ctrl-D; screen:\n${s.screen}`);
      for (const q of s.requests) assert.equal(q.error, undefined, q.error);
      assert.deepEqual(eventsOf(first), EVENTS);
      checkCalls({records: first}, 'cline');
      const files = expected.flatMap((x) => x.payloads).filter((p) => p.f)
          .map((p) => [p.e, path.basename(p.f), ...(p.e === 'edit' ? [p.k, p.r] : [])]);
      assert.deepEqual(files, FILE_SEQUENCES);
      checkSnapshots({...s, records: first}, expected);
    });
    for (const [name, fn] of Object.entries(checks)) {
      it(name, () => fn(s, expected.flatMap((x) => x.payloads.map(payloadText))));
    }
  });
}

tuiRun('the interactive UI in a terminal, then a second cline under the hub daemon', {
  second: {turns: ['[turn:again] under the hub daemon']},
}, {
  'writes a bare OSC 777 sequence to the terminal for every event and every file, in order': (s, texts) => {
    assert.deepEqual(shownTexts(shownSequences(s.outer), s.key), texts);
    assert.deepEqual(rawSequences(s.outer), shownSequences(s.outer), 'each written plainly');
  },
  'shows nothing of the second cline, whose hooks run quietly under the hub daemon': (s) => {
    const later = s.records.slice(EVENTS.length);
    assert.ok(s.second.exited, `the second cline ended after Ctrl-D; screen:\n${s.second.screen}`);
    assert.deepEqual(eventsOf(later), [['TaskStart'], ['PreToolUse', 'editor', 'b.txt'], ['PostToolUse', 'editor', 'b.txt'], ['TaskComplete']]);
    checkCalls({records: later}, 'cline');
    assert.equal(fs.readFileSync(path.join(s.app, 'b.txt'), 'utf8'), 'alpha\nBETA\nbeta zwei\ngamma – drei – drei\n');
    assert.deepEqual(rawSequences(s.second.outer), [], 'no sequence in the second terminal');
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
