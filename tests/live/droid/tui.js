'use strict';
// The scripted session in Droid's interactive UI and its checks, for the
// hook in settings.json and for our Claude Code plugin alike: prompts typed
// in, files created, edited (non-ASCII text), given whole again, a failing
// edit, a second file, a second prompt, /quit. Droid starts every hook
// detached, without a controlling terminal: every sequence must reach the
// terminal the agent runs in through the ancestor route, read as a terminal
// parses it; nothing reaches the model or the chat.
const assert = require('node:assert/strict');
const path = require('node:path');
const {describe, it, before, after} = require('node:test');
const {rawSequences, shownSequences} = require('../lib/frame.js');
const {checkSession, expectedTexts, shownTexts} = require('./checks.js');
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

// The changes the script makes, worked out by hand: [e, file, k, r] of each
// file sequence, to hold the line diff of expect.js to account.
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
    return ev.tool_name ? [ev.hook_event_name, ev.tool_name, path.basename(ev.tool_input.file_path)] : [ev.hook_event_name];
  });
}

// The scripted session and its checks; `command` is the hook's argument.
function tuiRun(title, options, checks, command = 'droid') {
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
      const files = checkSession(s, command).flatMap((x) => x.payloads).filter((p) => p.f)
          .map((p) => [p.e, path.basename(p.f), ...(p.e === 'edit' ? [p.k, p.r] : [])]);
      assert.deepEqual(files, FILE_SEQUENCES);
    });
    it('puts nothing of the hook into the model\'s context', () => {
      for (const q of s.requests.filter((x) => x.body)) {
        assert.doesNotMatch(JSON.stringify(q.body.messages), /quarvo-link|terminalSequence/);
      }
    });
    for (const [name, fn] of Object.entries(checks)) {
      it(name, () => fn(s, expectedTexts(checkSession(s, command))));
    }
  });
}

const direct = {
  'writes a bare OSC 777 sequence to the terminal for every event, in order, both session ends included': (s, texts) => {
    assert.deepEqual(shownTexts(shownSequences(s.outer), s.key), texts);
    assert.deepEqual(rawSequences(s.outer), shownSequences(s.outer), 'each written plainly');
  },
};

module.exports = {tuiRun, direct};
