'use strict';
// Claude Code's interactive UI in a terminal: a prompt typed in, a file
// written and edited, /exit. Checked in the bytes that reach the terminal,
// directly, through tmux with and without passthrough, and through GNU screen.
const assert = require('node:assert/strict');
const {decodeLine, rawSequences, shownSequences, wrappedSequences} = require('../lib/frame.js');
const {checkLines, checkSnapshots, checkTable, SHORT_SESSION} = require('./checks.js');
const {describeSession, TMUX} = require('../lib/session-run.js');
const {runTuiSession} = require('./session.js');

// The body of each recorded line with the event that printed it.
const bodies = (s) => s.records.map((r) => ({event: r.event.hook_event_name, body: decodeLine(r.stdout, s.key).body}));
const bodyOf = (s, event) => bodies(s).find((b) => b.event === event).body;

// Claude Code 2.1.328 hands a hook's terminalSequence to its UI's writer and
// drops it when there is none: SessionEnd's line always (the UI is gone when
// that hook runs), SessionStart's when the hook is done before the UI is up,
// which depends on timing. So the sequences found must be every line from the
// prompt to the Stop, in order, after SessionStart's or without it.
function assertShown(found, s) {
  const lines = bodies(s).filter((b) => b.event !== 'SessionEnd').map((b) => b.body);
  assert.equal(lines[0], bodyOf(s, 'SessionStart'));
  assert.deepEqual(found[0] === lines[0] ? found : [lines[0], ...found], lines);
}

function tuiRun(title, options, checks) {
  describeSession(title, () => runTuiSession(options), {
    'runs the hook for every event, every line signed and right': (s) => {
      assert.ok(s.exited, 'the agent ended after /exit');
      checkTable(s, SHORT_SESSION);
      checkLines(s);
      checkSnapshots(s);
    },
    'never lets SessionEnd\'s line reach the terminal': (s) => {
      assert.ok(!s.outer.toString('latin1').includes(bodyOf(s, 'SessionEnd')), 'it did: update the README');
    },
    ...checks,
  });
}

const envOf = (s) => s.records.map((r) => r.env);

tuiRun('the interactive UI in a terminal', {}, {
  'runs the hook without TERM_PROGRAM, TMUX or STY': (s) => {
    for (const env of envOf(s)) assert.deepEqual(env, {TERM_PROGRAM: '', TMUX: '', STY: ''});
  },
  'writes every other line to the terminal as a bare OSC 777 sequence, in order': (s) => {
    assertShown(shownSequences(s.outer), s);
    assert.deepEqual(rawSequences(s.outer), shownSequences(s.outer));
    assert.deepEqual(wrappedSequences(s.outer, 'tmux'), []);
  },
});

tuiRun('inside tmux with allow-passthrough on', TMUX, {
  'runs the hook with TERM_PROGRAM=tmux and TMUX set': (s) => {
    for (const env of envOf(s)) {
      assert.equal(env.TERM_PROGRAM, 'tmux');
      assert.notEqual(env.TMUX, '');
    }
  },
  'wraps every other line for tmux passthrough': (s) => {
    assertShown(wrappedSequences(s.inner, 'tmux'), s);
    assert.deepEqual(rawSequences(s.inner), []);
  },
  'lets every sequence through to the outer terminal, in order': (s) => {
    assert.deepEqual(shownSequences(s.outer), wrappedSequences(s.inner, 'tmux'));
    assertShown(shownSequences(s.outer), s);
  },
});

tuiRun('inside tmux with its default settings', {mux: 'tmux', muxConf: ''}, {
  'wraps every other line for tmux passthrough': (s) => {
    assertShown(wrappedSequences(s.inner, 'tmux'), s);
  },
  'lets none of them through to the outer terminal': (s) => {
    const outer = s.outer.toString('latin1');
    assert.deepEqual(shownSequences(outer), []);
    for (const b of bodies(s)) assert.ok(!outer.includes(b.body), b.event);
  },
});

tuiRun('inside GNU screen with its default settings', {mux: 'screen', muxConf: ''}, {
  'runs the hook with STY set and without TERM_PROGRAM (screen sets none)': (s) => {
    for (const env of envOf(s)) {
      assert.deepEqual({...env, STY: ''}, {TERM_PROGRAM: '', TMUX: '', STY: ''});
      assert.notEqual(env.STY, '');
    }
  },
  'wraps every other line for screen passthrough': (s) => {
    assertShown(wrappedSequences(s.inner, 'screen'), s);
  },
  'lets them through to the outer terminal, each after a stray ESC': (s) => {
    const found = shownSequences(s.outer);
    assert.deepEqual(found, wrappedSequences(s.inner, 'screen'));
    assertShown(found, s);
    const text = s.outer.toString('latin1');
    for (const body of found) assert.ok(text.includes(`\x1b\x1b]777;quarvo-link;${body}\x07`), body);
  },
});
