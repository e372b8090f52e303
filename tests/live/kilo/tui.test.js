'use strict';
// Kilo Code CLI's interactive UI in a recorded terminal, with opencode's plugin
// unchanged in Kilo's folders: what the plugin hands `quarvo-hook kilo`,
// and what reaches the terminal and the snapshot store, directly and inside
// tmux, through each of Kilo's routes (~/.config/kilo/plugin, the project's
// .kilo/plugin, `plugin` in kilo.json).
const assert = require('node:assert/strict');
const {rawSequences, shownSequences, wrappedSequences} = require('../lib/frame.js');
const {OPEN, MAIN, AGAIN, nameOf, what, checkSequences, sessionRun, recordedChecks} = require('../lib/opencode-ui/checks.js');
const {KILO} = require('./session.js');

sessionRun('the interactive UI in a terminal, the plugin in ~/.config/kilo/plugin',
    {agent: KILO, turns: ['main', 'again']}, {
  ...recordedChecks([...MAIN, ...AGAIN]),
  'runs the program without TERM_PROGRAM or TMUX': (s) => {
    for (const r of s.records) assert.deepEqual(r.env, {TERM_PROGRAM: '', TMUX: '', STY: ''}, what(r));
  },
  'shows every call\'s sequence in the terminal\'s byte stream, signed, in order': (s) => {
    checkSequences(shownSequences(s.outer), s);
    assert.deepEqual(wrappedSequences(s.outer, 'tmux'), []);
  },
  'sends nothing on /exit, as Kilo reports no end when it quits': (s) => {
    assert.equal(nameOf(s.records[s.records.length - 1].event), 'event session.idle');
  },
});

sessionRun('inside tmux with allow-passthrough on, the plugin in the project\'s .kilo/plugin',
    {agent: KILO, turns: ['main'], route: 'project', mux: 'tmux', muxConf: 'set -g allow-passthrough on\n'}, {
  ...recordedChecks(MAIN),
  'runs the program with TERM_PROGRAM=tmux and TMUX set': (s) => {
    for (const r of s.records) {
      assert.equal(r.env.TERM_PROGRAM, 'tmux', what(r));
      assert.notEqual(r.env.TMUX, '', what(r));
    }
  },
  'wraps every sequence for tmux passthrough inside, and tmux lets each through': (s) => {
    checkSequences(wrappedSequences(s.inner, 'tmux'), s);
    assert.deepEqual(rawSequences(s.inner), []);
    checkSequences(shownSequences(s.outer), s);
  },
});

// A file written by a turn of its own, the plugin named in kilo.json.
const SHORT = [
  ...OPEN,
  {call: 'tool.execute.before write', files: ['short.txt'], pay: [{e: 'pre'}]},
  {call: 'tool.execute.after write', files: ['short.txt'], pay: [{e: 'edit', k: 'create', r: [[1, 2]], n: true}]},
  {call: 'event session.idle', pay: [{e: 'stop', b: 0}]},
];

sessionRun('the plugin named under `plugin` in kilo.json', {agent: KILO, turns: ['short'], route: 'config'}, {
  ...recordedChecks(SHORT),
  'shows every call\'s sequence in the terminal\'s byte stream, signed, in order': (s) => {
    checkSequences(shownSequences(s.outer), s);
  },
});
