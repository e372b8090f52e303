'use strict';
// Codex CLI's interactive UI in a terminal: two prompts, the first through
// every patch form (a file added, a non-ASCII update, one patch on two files
// with one by its absolute path, a patch that fails, a patch through the
// shell tool, a move, a delete), the second an update, then /quit. Codex
// starts every hook in a session of its own without a controlling terminal:
// every sequence must reach the terminal Codex runs in through the ancestor
// route, read as a terminal parses it, directly and through tmux with
// passthrough on, each matched to the event and the files it measured.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {payloadText, rawSequences, shownSequences, wrappedSequences} = require('../lib/frame.js');
const {baseName, expectedSnapshot, sessionEntries} = require('../lib/snapshots.js');
const {describeRecord, shownTexts} = require('../lib/checks.js');
const {describeSession, fileSequences, TMUX} = require('../lib/session-run.js');
const {expectedSequences} = require('./expect.js');
const {runTuiSession} = require('./session.js');

// The events of the scripted session, with the tool and the files of tool
// events: what the script does, so a change in the agent's events fails here
// before the sequences are compared. The failed patch has PreToolUse alone;
// the shell's patch comes as a Bash PreToolUse and apply_patch's own pair.
const EVENTS = [
  ['SessionStart'], ['UserPromptSubmit'],
  ['PreToolUse', 'apply_patch', 'a.txt'], ['PostToolUse', 'apply_patch', 'a.txt'],
  ['PreToolUse', 'apply_patch', 'a.txt'], ['PostToolUse', 'apply_patch', 'a.txt'],
  ['PreToolUse', 'apply_patch', 'a.txt b.txt'], ['PostToolUse', 'apply_patch', 'a.txt b.txt'],
  ['PreToolUse', 'apply_patch', 'a.txt'],
  ['PreToolUse', 'Bash', ''], ['PreToolUse', 'apply_patch', 'b.txt'], ['PostToolUse', 'apply_patch', 'b.txt'],
  ['PreToolUse', 'apply_patch', 'b.txt c.txt'], ['PostToolUse', 'apply_patch', 'b.txt c.txt'],
  ['PreToolUse', 'apply_patch', 'c.txt'], ['PostToolUse', 'apply_patch', 'c.txt'],
  ['Stop'],
  ['UserPromptSubmit'], ['PreToolUse', 'apply_patch', 'a.txt'], ['PostToolUse', 'apply_patch', 'a.txt'], ['Stop'],
  ['SessionEnd'],
];

// The changes the script makes, worked out by hand: [e, file, k, r] of each
// file sequence, to hold the line diff in expect.js to account.
const FILE_SEQUENCES = [
  ['pre', 'a.txt'], ['edit', 'a.txt', 'create', [[1, 3]]],
  ['pre', 'a.txt'], ['edit', 'a.txt', undefined, [[2, 1]]],
  ['pre', 'a.txt'], ['pre', 'b.txt'], ['edit', 'a.txt', undefined, [[1, 1], [4, 1]]], ['edit', 'b.txt', 'create', [[1, 3]]],
  ['pre', 'a.txt'],
  ['pre', 'b.txt'], ['edit', 'b.txt', undefined, [[2, 2]]],
  ['pre', 'b.txt'], ['pre', 'c.txt'], ['edit', 'b.txt', 'delete', [[1, 0]]], ['edit', 'c.txt', 'create', [[1, 4]]],
  ['pre', 'c.txt'], ['edit', 'c.txt', 'delete', [[1, 0]]],
  ['pre', 'a.txt'], ['edit', 'a.txt', undefined, [[2, 1]]],
];

function eventsOf(s) {
  return s.records.map(({event: ev}) => {
    const row = [ev.hook_event_name];
    if (ev.tool_name) {
      const patch = ev.tool_name === 'apply_patch' ? ev.tool_input.command : '';
      row.push(ev.tool_name, [...patch.matchAll(/^\*\*\* (?:\w+ File|Move to): (.+)$/gm)]
          .map((m) => path.basename(m[1])).join(' '));
    }
    return row;
  });
}

// The snapshot folder after every call: snapshots (32 hex digits) only of
// files named since the prompt, each holding the file's content from before
// its first patch since then, besides them only the pending copies of files
// read and not yet measured; a prompt and the session's end clear it.
function checkSnapshots(s, expected) {
  const session = s.records[0].event.session_id;
  for (const {record: r, payloads, snapshots, pending} of expected) {
    const what = describeRecord(r);
    const byName = new Map([...snapshots.keys()].map((file) => [baseName(file), file]));
    const pendingNames = new Set([...pending].map((file) => `.${baseName(file)}.pending`));
    const entries = sessionEntries(r.base, session);
    for (const name of entries) {
      if (pendingNames.has(name)) continue;
      assert.ok(byName.has(name), `${what}: ${name} in the session's folder`);
      assert.equal(fs.readFileSync(path.join(r.base, session, name)).toString('latin1'),
          expectedSnapshot(snapshots.get(byName.get(name))).toString('latin1'), `${what}: ${byName.get(name)}`);
    }
    for (const p of payloads) {
      if (p.e === 'edit') assert.ok(entries.includes(p.n), `${what}: the snapshot of ${p.f}`);
    }
    const name = r.event.hook_event_name;
    if (name === 'UserPromptSubmit' || name === 'SessionEnd') assert.deepEqual(entries, [], `${what}: folder cleared`);
  }
}

function tuiRun(title, options, checks) {
  describeSession(title, () => runTuiSession(options), {
    'registers through install, which says to trust the hooks in /hooks': (s) => {
      assert.match(s.installed, /^Codex CLI: .*\nCodex CLI: Codex runs these hooks only once you trust them: open \/hooks/);
    },
    'sends the scripted events to the hook, which answers each quietly and keeps the right snapshots': (s, expected) => {
      assert.ok(s.exited, `the agent ended after /quit; screen:\n${s.screen}`);
      for (const q of s.requests) assert.equal(q.error, undefined, q.error);
      assert.deepEqual(eventsOf(s), EVENTS);
      for (const r of s.records) {
        assert.deepEqual([r.argv, r.status, r.stdout, r.stderr], [['codex'], 0, '', ''], describeRecord(r));
      }
      assert.deepEqual(fileSequences(expected), FILE_SEQUENCES);
      checkSnapshots(s, expected);
    },
    ...Object.fromEntries(Object.entries(checks).map(([name, fn]) =>
      [name, (s, expected) => fn(s, expected.flatMap((x) => x.payloads.map(payloadText)))])),
  }, (s) => expectedSequences(s.records, s.app));
}

tuiRun('the interactive UI in a terminal, the hook in hooks.json', {}, {
  'writes a bare OSC 777 sequence to the terminal for every event and every file, in order': (s, texts) => {
    assert.deepEqual(shownTexts(shownSequences(s.outer), s.key), texts);
    assert.deepEqual(rawSequences(s.outer), shownSequences(s.outer), 'each written plainly');
  },
});

tuiRun('inside tmux with allow-passthrough on', TMUX, {
  'wraps every sequence for tmux passthrough': (s, texts) => {
    assert.deepEqual(shownTexts(wrappedSequences(s.inner, 'tmux'), s.key), texts);
  },
  'lets every sequence through to the outer terminal, in order': (s, texts) => {
    assert.deepEqual(shownTexts(shownSequences(s.outer), s.key), texts);
  },
});
