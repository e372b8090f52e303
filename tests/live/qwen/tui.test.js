'use strict';
// Qwen Code's interactive UI in a terminal: a turn of seven model requests
// (a file created, edited with non-ASCII text, written whole again, a failing
// edit, a second file created and edited), a second prompt, /quit. Qwen Code
// starts every hook detached, without a controlling terminal: every sequence
// must reach the terminal the agent runs in through the ancestor route, read
// as a terminal parses it, directly and through tmux with passthrough on.
const path = require('node:path');
const {scriptedRun, bareChecks, TMUX, TMUX_CHECKS} = require('../lib/session-run.js');
const {FILE_SEQUENCES} = require('../lib/edit-session.js');
const {checkSession, expectedTexts} = require('./checks.js');
const {isPrompt} = require('./expect.js');
const {runTuiSession} = require('./session.js');

// The events of the scripted session, in order: tool events with their tool
// and file, UserPromptSubmit marked as a prompt or a further model request.
const EVENTS = [
  ['SessionStart'], ['UserPromptSubmit', 'prompt'],
  ['PreToolUse', 'write_file', 'a.txt'], ['PostToolUse', 'write_file', 'a.txt'], ['UserPromptSubmit', 'request'],
  ['PreToolUse', 'edit', 'a.txt'], ['PostToolUse', 'edit', 'a.txt'], ['UserPromptSubmit', 'request'],
  ['PreToolUse', 'write_file', 'a.txt'], ['PostToolUse', 'write_file', 'a.txt'], ['UserPromptSubmit', 'request'],
  ['PreToolUse', 'edit', 'a.txt'], ['UserPromptSubmit', 'request'],
  ['PreToolUse', 'write_file', 'b.txt'], ['PostToolUse', 'write_file', 'b.txt'], ['UserPromptSubmit', 'request'],
  ['PreToolUse', 'edit', 'b.txt'], ['PostToolUse', 'edit', 'b.txt'], ['UserPromptSubmit', 'request'],
  ['Stop'],
  ['UserPromptSubmit', 'prompt'],
  ['PreToolUse', 'edit', 'b.txt'], ['PostToolUse', 'edit', 'b.txt'], ['UserPromptSubmit', 'request'],
  ['Stop'],
  ['SessionEnd'],
];

function eventsOf(s) {
  return s.records.map((r) => {
    const ev = r.event;
    const name = ev.hook_event_name;
    if (name === 'UserPromptSubmit') return [name, isPrompt(ev) ? 'prompt' : 'request'];
    return ev.tool_name ? [name, ev.tool_name, path.basename(ev.tool_input.file_path)] : [name];
  });
}

function tuiRun(title, options, checks) {
  scriptedRun(title, () => runTuiSession(options), {
    quit: '/quit', events: EVENTS, eventsOf, files: FILE_SEQUENCES,
    walk: (s) => checkSession(s), texts: (s) => expectedTexts(checkSession(s)),
  }, checks);
}

tuiRun('the interactive UI in a terminal, the hook in settings.json', {}, bareChecks('session end included'));

tuiRun('inside tmux with allow-passthrough on', TMUX, TMUX_CHECKS);
