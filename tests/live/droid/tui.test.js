'use strict';
// Droid's interactive UI with `quarvo-hook droid` in settings.json, directly
// in a terminal and inside tmux with passthrough on, every sequence checked
// at the terminal outside.
const assert = require('node:assert/strict');
const {rawSequences, shownSequences, wrappedSequences} = require('../lib/frame.js');
const {shownTexts} = require('./checks.js');
const {tuiRun, direct} = require('./tui.js');

tuiRun('the interactive UI in a terminal, the hook in settings.json', {}, direct);

tuiRun('inside tmux with allow-passthrough on', {mux: 'tmux', muxConf: 'set -g allow-passthrough on\n'}, {
  'wraps every sequence for tmux passthrough': (s, texts) => {
    assert.deepEqual(shownTexts(wrappedSequences(s.inner, 'tmux'), s.key), texts);
    assert.deepEqual(rawSequences(s.inner), []);
  },
  'lets every sequence through to the outer terminal, in order': (s, texts) => {
    assert.deepEqual(shownTexts(shownSequences(s.outer), s.key), texts);
  },
});
