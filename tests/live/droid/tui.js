'use strict';
// The scripted session in Droid's interactive UI and its checks, for the
// hook in settings.json and for our Claude Code plugin alike: prompts typed
// in, files created, edited (non-ASCII text), given whole again, a failing
// edit, a second file, a second prompt, /quit. Droid starts every hook
// detached, without a controlling terminal: every sequence must reach the
// terminal the agent runs in through the ancestor route, read as a terminal
// parses it; nothing reaches the model or the chat.
const assert = require('node:assert/strict');
const {scriptedRun, bareChecks} = require('../lib/session-run.js');
const {FILE_SEQUENCES} = require('../lib/edit-session.js');
const {checkSession, expectedTexts} = require('./checks.js');
const {runTuiSession} = require('./session.js');

// The events of the scripted session, in order, with the tool and file of tool events.
const EVENTS = [
  ['SessionStart'], ['UserPromptSubmit'],
  ['PreToolUse', 'Create', 'a.txt'], ['PostToolUse', 'Create', 'a.txt'],
  ['PreToolUse', 'Edit', 'a.txt'], ['PostToolUse', 'Edit', 'a.txt'],
  ['PreToolUse', 'Create', 'a.txt'], ['PostToolUse', 'Create', 'a.txt'],
  ['PreToolUse', 'Edit', 'a.txt'],
  ['PreToolUse', 'Create', 'b.txt'], ['PostToolUse', 'Create', 'b.txt'],
  ['PreToolUse', 'Edit', 'b.txt'], ['PostToolUse', 'Edit', 'b.txt'],
  ['Stop'],
  ['UserPromptSubmit'], ['PreToolUse', 'Edit', 'b.txt'], ['PostToolUse', 'Edit', 'b.txt'], ['Stop'],
  ['SessionEnd'], ['SessionEnd'],
];

// The scripted session and its checks; `command` is the hook's argument
// (`claude` through the plugin).
function tuiRun(title, options, checks, command = 'droid') {
  scriptedRun(title, () => runTuiSession(options), {
    quit: '/quit', events: EVENTS, files: FILE_SEQUENCES,
    walk: (s) => checkSession(s, command), texts: (s) => expectedTexts(checkSession(s, command)),
  }, {
    'puts nothing of the hook into the model\'s context': (s) => {
      for (const q of s.requests.filter((x) => x.body)) {
        assert.doesNotMatch(JSON.stringify(q.body.messages), /quarvo-link|terminalSequence/);
      }
    },
    ...checks,
  });
}

// The checks of a session run directly in a terminal.
const direct = bareChecks('both session ends included');

module.exports = {tuiRun, direct};
