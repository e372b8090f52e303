'use strict';
// Copilot CLI's interactive UI in a terminal: prompts typed in, files created
// and edited (also through a patch naming two files), a failing edit, /exit.
// Every sequence in the bytes that reach the terminal (read as a terminal
// parses them) is matched to the event that called for it, directly and
// through tmux with passthrough on.
const assert = require('node:assert/strict');
const path = require('node:path');
const {shownSequences} = require('../lib/frame.js');
const {scriptedRun, bareChecks, TMUX, TMUX_CHECKS} = require('../lib/session-run.js');
const {checkSession, expectedTexts, shownTexts} = require('./checks.js');
const {expectedSequences} = require('./expect.js');
const {runTuiSession} = require('./session.js');

// The events of each scripted session, in order, with the tool and file of
// tool events: what the script does, so a change in the agent's events fails
// here before the sequences are compared.
const SESSIONS = {
  edits: [
    ['SessionStart'], ['UserPromptSubmit'],
    ['PreToolUse', 'Write', 'hello.py'], ['PostToolUse', 'Write', 'hello.py'],
    ['PreToolUse', 'Edit', 'hello.py'], ['PostToolUse', 'Edit', 'hello.py'],
    ['PreToolUse', 'Edit', 'hello.py'], ['PostToolUse', 'Edit', 'hello.py'],
    ['PreToolUse', 'Edit', 'hello.py'], ['PostToolUseFailure', 'Edit', 'hello.py'],
    ['PreToolUse', 'Write', 'todo.md'], ['PostToolUse', 'Write', 'todo.md'],
    ['PreToolUse', 'Edit', 'todo.md'], ['PostToolUse', 'Edit', 'todo.md'],
    ['UserPromptSubmit', 'subagent'], ['PreToolUse', 'Write', 'sub.txt', 'subagent'],
    ['PostToolUse', 'Write', 'sub.txt', 'subagent'], ['Stop', 'subagent'], ['SubagentStop'],
    ['Stop'],
    ['UserPromptSubmit'], ['PreToolUse', 'Edit', 'hello.py'], ['PostToolUse', 'Edit', 'hello.py'], ['Stop'],
    ['SessionEnd'],
  ],
  patch: [
    ['SessionStart'], ['UserPromptSubmit'],
    ['PreToolUse', 'Edit', 'added.txt notes.md'], ['PostToolUse', 'Edit', 'added.txt notes.md'],
    ['PreToolUse', 'Edit', 'notes.md'], ['PostToolUseFailure', 'Edit', 'notes.md'],
    ['Stop'], ['SessionEnd'],
  ],
};

// The changes the script makes, worked out by hand: [e, file, k, r] of each
// file sequence (k only for a file given whole), to hold the line diff in
// expect.js to account.
const FILE_SEQUENCES = {
  edits: [
    ['pre', 'hello.py'], ['edit', 'hello.py', 'create', [[1, 5]]],
    ['pre', 'hello.py'], ['edit', 'hello.py', undefined, [[2, 1]]],
    ['pre', 'hello.py'], ['edit', 'hello.py', undefined, [[1, 1], [5, 1]]],
    ['pre', 'hello.py'],
    ['pre', 'todo.md'], ['edit', 'todo.md', 'create', [[1, 2]]],
    ['pre', 'todo.md'], ['edit', 'todo.md', undefined, [[3, 1]]],
    ['pre', 'sub.txt'], ['edit', 'sub.txt', 'create', [[1, 1]]],
    ['pre', 'hello.py'], ['edit', 'hello.py', undefined, [[5, 1]]],
  ],
  patch: [
    ['pre', 'added.txt'], ['pre', 'notes.md'],
    ['edit', 'added.txt', 'create', [[1, 2]]], ['edit', 'notes.md', undefined, [[2, 1], [4, 1]]],
    ['pre', 'notes.md'],
  ],
};

function eventsOf(s) {
  return s.records.map((r) => {
    const ev = r.event;
    const row = [ev.hook_event_name];
    const input = ev.tool_input;
    if (ev.tool_name) {
      row.push(ev.tool_name, typeof input === 'string' ?
        [...input.matchAll(/^\*\*\* \w+ File: (.+)$/gm)].map((m) => path.basename(m[1])).join(' ') :
        path.basename(input.path));
    }
    // A subagent's own events (SubagentStop is the session's).
    if (ev.agent_id && ev.session_id === ev.agent_id) row.push('subagent');
    return row;
  });
}

function tuiRun(title, options, checks) {
  const prompts = options.prompts || 'edits';
  scriptedRun(title, () => runTuiSession(options), {
    quit: '/exit', events: SESSIONS[prompts], eventsOf, files: FILE_SEQUENCES[prompts],
    walk: (s) => checkSession(s), texts: (s) => expectedTexts(expectedSequences(s.records, s.app)),
  }, checks);
}

const envOf = (s) => s.records.map((r) => r.env);

tuiRun('the interactive UI in a terminal, the hook in settings.json', {}, {
  'runs the hook without TERM_PROGRAM, TMUX or STY': (s) => {
    for (const env of envOf(s)) assert.deepEqual(env, {TERM_PROGRAM: '', TMUX: '', STY: ''});
  },
  ...bareChecks('session end included'),
});

tuiRun('inside tmux with allow-passthrough on', TMUX, {
  'runs the hook with TERM_PROGRAM=tmux and TMUX set': (s) => {
    for (const env of envOf(s)) {
      assert.equal(env.TERM_PROGRAM, 'tmux');
      assert.notEqual(env.TMUX, '');
    }
  },
  ...TMUX_CHECKS,
});

tuiRun('a patch naming two files, the hook in the repository\'s .github/hooks/quarvo.json',
    {prompts: 'patch', route: 'repository'}, {
      'writes one sequence per file of the patch, in order': (s, texts) => {
        assert.deepEqual(shownTexts(shownSequences(s.outer), s.key), texts);
      },
    });
