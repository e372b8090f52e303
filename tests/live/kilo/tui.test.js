'use strict';
// Kilo Code CLI's interactive UI in a recorded terminal, with opencode's plugin
// unchanged in Kilo's folders: what the plugin hands `quarvo-hook kilo`,
// and what reaches the terminal and the snapshot store, directly and inside
// tmux, through each of Kilo's routes (~/.config/kilo/plugin, the project's
// .kilo/plugin, `plugin` in kilo.json).
const {shownSequences} = require('../lib/frame.js');
const {TMUX} = require('../lib/session-run.js');
const {OPEN, MAIN, AGAIN, checkSequences, sessionRun, recordedChecks, directChecks, TMUX_CHECKS} = require('../lib/opencode-ui/checks.js');
const {KILO} = require('./session.js');

sessionRun('the interactive UI in a terminal, the plugin in ~/.config/kilo/plugin',
    {agent: KILO, turns: ['main', 'again']}, {
  ...recordedChecks([...MAIN, ...AGAIN]),
  ...directChecks('Kilo', 'event session.idle'),
});

sessionRun('inside tmux with allow-passthrough on, the plugin in the project\'s .kilo/plugin',
    {agent: KILO, turns: ['main'], route: 'project', ...TMUX}, {
  ...recordedChecks(MAIN),
  ...TMUX_CHECKS,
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
