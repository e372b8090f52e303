'use strict';
// Qwen Code's interactive UI in a terminal: a turn of seven model requests
// (a file created, edited with non-ASCII text, written whole again, a failing
// edit, a second file created and edited), a second prompt, /quit. Qwen Code
// starts every hook detached, without a controlling terminal: every sequence
// must reach the terminal the agent runs in through the ancestor route, read
// as a terminal parses it, directly and through tmux with passthrough on.
const assert = require('node:assert/strict');
const path = require('node:path');
const {describe, it, before, after} = require('node:test');
const {rawSequences, shownSequences, wrappedSequences} = require('../lib/frame.js');
const {checkSession, expectedTexts, shownTexts} = require('./checks.js');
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

// [e, file, k, r] of each file sequence, worked out by hand.
const FILE_SEQUENCES = [
  ['pre', 'a.txt'], ['edit', 'a.txt', 'create', [[1, 3]]],
  ['pre', 'a.txt'], ['edit', 'a.txt', undefined, [[2, 1]]],
  ['pre', 'a.txt'], ['edit', 'a.txt', 'update', [[1, 1], [3, 1]]],
  ['pre', 'a.txt'],
  ['pre', 'b.txt'], ['edit', 'b.txt', 'create', [[1, 3]]],
  ['pre', 'b.txt'], ['edit', 'b.txt', undefined, [[2, 2]]],
  ['pre', 'b.txt'], ['edit', 'b.txt', undefined, [[4, 1]]],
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
  describe(title, () => {
    let s;
    before(async () => {
      s = await runTuiSession(options);
    });
    after(async () => {
      if (s) await s.close();
    });
    it('sends the scripted events to the hook, which answers each quietly and keeps the right snapshots', () => {
      assert.ok(s.exited, `the agent ended after /quit; screen:\n${s.screen}`);
      for (const q of s.requests) assert.equal(q.error, undefined, q.error);
      assert.deepEqual(eventsOf(s), EVENTS);
      const files = checkSession(s).flatMap((x) => x.payloads).filter((p) => p.f)
          .map((p) => [p.e, path.basename(p.f), ...(p.e === 'edit' ? [p.k, p.r] : [])]);
      assert.deepEqual(files, FILE_SEQUENCES);
    });
    for (const [name, fn] of Object.entries(checks)) {
      it(name, () => fn(s, expectedTexts(checkSession(s))));
    }
  });
}

tuiRun('the interactive UI in a terminal, the hook in settings.json', {}, {
  'writes a bare OSC 777 sequence to the terminal for every event, in order, session end included': (s, texts) => {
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
