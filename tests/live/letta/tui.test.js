'use strict';
// Letta Code's interactive UI with the hook registered by `quarvo-hook install
// letta`, directly in a terminal and inside tmux with passthrough on: prompts
// typed in, a file created, an edit with non-ASCII text, the file given whole
// again, a failing edit, a second file, the end of each turn, a second prompt,
// /exit. Letta runs its hooks attached to its terminal: every sequence is
// checked at the terminal outside the multiplexer, read as a terminal parses
// it; Stop, which names no session, must show the session's.
const assert = require('node:assert/strict');
const path = require('node:path');
const {describe, it, before, after} = require('node:test');
const {rawSequences, shownSequences, wrappedSequences} = require('../lib/frame.js');
const {checkSession, expectedTexts, shownTexts} = require('../lib/checks.js');
const {troubleIn} = require('../lib/absent.js');
const {expectedSequences} = require('./expect.js');
const {runTuiSession} = require('./session.js');

// The events of the scripted session, in order, with the tool and file of tool
// events (Read is not registered; PostToolUseFailure and Notification neither).
const EVENTS = [
  ['SessionStart'], ['UserPromptSubmit'],
  ['PreToolUse', 'Write', 'a.txt'], ['PostToolUse', 'Write', 'a.txt'],
  ['PreToolUse', 'Edit', 'a.txt'], ['PostToolUse', 'Edit', 'a.txt'],
  ['PreToolUse', 'Write', 'a.txt'], ['PostToolUse', 'Write', 'a.txt'],
  ['PreToolUse', 'Edit', 'a.txt'], ['PostToolUse', 'Edit', 'a.txt'],
  ['PreToolUse', 'Write', 'b.txt'], ['PostToolUse', 'Write', 'b.txt'],
  ['PreToolUse', 'Edit', 'b.txt'], ['PostToolUse', 'Edit', 'b.txt'],
  ['Stop'],
  ['UserPromptSubmit'], ['PreToolUse', 'Edit', 'b.txt'], ['PostToolUse', 'Edit', 'b.txt'], ['Stop'],
  ['SessionEnd'],
];

// The file sequences, worked out by hand: [e, file, k, r], to hold the line
// diff of expect.js to account. The failing edit shows its `pre` alone.
const FILE_SEQUENCES = [
  ['pre', 'a.txt'], ['edit', 'a.txt', 'create', [[1, 3]]],
  ['pre', 'a.txt'], ['edit', 'a.txt', undefined, [[2, 1]]],
  ['pre', 'a.txt'], ['edit', 'a.txt', 'update', [[1, 1], [3, 1]]],
  ['pre', 'a.txt'],
  ['pre', 'b.txt'], ['edit', 'b.txt', 'create', [[1, 3]]],
  ['pre', 'b.txt'], ['edit', 'b.txt', undefined, [[2, 2]]],
  ['pre', 'b.txt'], ['edit', 'b.txt', undefined, [[4, 1]]],
];

const eventsOf = (s) => s.records.map((r) => {
  const ev = r.event;
  return ev.tool_name ? [ev.event_type, ev.tool_name, path.basename(ev.tool_input.file_path)] : [ev.event_type];
});

function tuiRun(title, options, checks) {
  describe(title, () => {
    let s;
    let expected;
    before(async () => {
      s = await runTuiSession(options);
    });
    after(async () => {
      if (s) await s.close();
    });
    it('sends the scripted events to the hook, which answers each quietly and keeps the right snapshots', () => {
      assert.ok(s.exited, `the agent ended after /exit; screen:\n${s.screen}`);
      for (const q of s.requests) assert.equal(q.error, undefined, q.error);
      assert.deepEqual(eventsOf(s), EVENTS);
      expected = checkSession(s, 'letta', expectedSequences, {});
      const files = expected.flatMap((x) => x.payloads).filter((p) => p.f)
          .map((p) => [p.e, path.basename(p.f), ...(p.e === 'edit' ? [p.k, p.r] : [])]);
      assert.deepEqual(files, FILE_SEQUENCES);
      const session = s.records[0].event.agent_id;
      assert.match(session, /^agent-/);
      const stops = expected.flatMap((x) => x.payloads).filter((p) => p.e === 'stop');
      assert.deepEqual(stops.map((p) => p.s), [session, session]);
    });
    it('shows no hook run in the UI and puts nothing of the hook into the model\'s context', () => {
      assert.deepEqual(troubleIn(s.screen), [], s.screen);
      assert.doesNotMatch(s.screen, /\[hook:|quarvo-hook/);
      for (const q of s.requests.filter((x) => x.body)) {
        assert.doesNotMatch(JSON.stringify(q.body.messages), /quarvo-link|terminalSequence|hook context/);
      }
    });
    for (const [name, fn] of Object.entries(checks)) {
      it(name, () => fn(s, expectedTexts(expected || checkSession(s, 'letta', expectedSequences, {}))));
    }
  });
}

tuiRun('the interactive UI in a terminal', {}, {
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
