'use strict';
// Droid's interactive UI with `quarvo-hook droid` in settings.json, directly
// in a terminal and inside tmux with passthrough on, every sequence checked
// at the terminal outside.
const {TMUX, TMUX_CHECKS} = require('../lib/session-run.js');
const {tuiRun, direct} = require('./tui.js');

tuiRun('the interactive UI in a terminal, the hook in settings.json', {}, direct);

tuiRun('inside tmux with allow-passthrough on', TMUX, TMUX_CHECKS);
