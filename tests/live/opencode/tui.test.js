'use strict';
// opencode's interactive UI in a recorded terminal, with the project's plugin:
// what the plugin hands `quarvo-hook opencode`, and what reaches the terminal
// and the snapshot store, directly and inside tmux; opencode's apply_patch
// through the plugin named in opencode.json; and a missing or hung program.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {shownSequences} = require('../lib/frame.js');
const {TMUX} = require('../lib/session-run.js');
const {MAIN, AGAIN, DELETED, PATCH, checkSequences, sessionRun, recordedChecks, directChecks, TMUX_CHECKS} = require('../lib/opencode-ui/checks.js');

sessionRun('the interactive UI in a terminal, the plugin in ~/.config/opencode/plugin',
    {turns: ['main', 'again'], deleteSession: true}, {
  ...recordedChecks([...MAIN, ...AGAIN, ...DELETED]),
  ...directChecks('opencode', 'event session.deleted'),
});

sessionRun('inside tmux with allow-passthrough on, the plugin in the project\'s .opencode/plugin',
    {turns: ['main'], route: 'project', ...TMUX}, {
  ...recordedChecks(MAIN),
  ...TMUX_CHECKS,
});

sessionRun('apply_patch (a "gpt-" model), the plugin named in opencode.json', {turns: ['patch'], route: 'config', model: 'gpt-5-stand-in'}, {
  ...recordedChecks(PATCH),
  'shows a sequence for each file of a patch': (s) => checkSequences(shownSequences(s.outer), s),
});

// A program that is missing or hangs costs opencode nothing but time: the
// turn ends with its file written and opencode quits.
const SHORT_FILE = (s) => fs.readFileSync(path.join(s.app, 'short.txt'), 'utf8');

sessionRun('with quarvo-hook missing from PATH', {turns: ['short'], hook: 'missing'}, {
  'writes the file and ends the turn as without the plugin': (s) => {
    assert.equal(SHORT_FILE(s), 'one\ntwo\n');
    assert.match(s.screen, /Done\./);
    assert.deepEqual(shownSequences(s.outer), []);
  },
});

sessionRun('with a quarvo-hook that never ends', {turns: ['short'], hook: 'hung'}, {
  'writes the file and ends the turn, each call given up after 2 s': (s) => {
    assert.equal(SHORT_FILE(s), 'one\ntwo\n');
    assert.match(s.screen, /Done\./);
    // open, start, pre, edit, stop: one at a time, each given 2 s (the
    // model's answers come between some of them).
    assert.equal(s.hung.length, 5, JSON.stringify(s.hung));
    s.hung.slice(1).forEach((x, i) => {
      const gap = x.startMs - s.hung[i].startMs;
      assert.ok(gap >= 1900, `call ${i + 2} started ${gap} ms after the one before`);
    });
    assert.ok(s.turnMs[0] < 30000, `the turn took ${s.turnMs[0]} ms`);
  },
  'leaves none of them running': (s) => {
    for (const x of s.hung) assert.equal(x.alive, false, `pid ${x.pid}`);
  },
});
