'use strict';
// pi's interactive UI in a recorded terminal, with the project's extension:
// what the extension hands `quarvo-hook pi`, and what reaches the terminal
// and the snapshot store, directly and inside tmux; and a missing or hung
// program.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {chatRunChecks, describeSession, TMUX} = require('../lib/session-run.js');
const {decodeBody, payloadText, rawSequences, shownSequences, wrappedSequences} = require('../lib/frame.js');
const {baseName, expectedSnapshot, sessionEntries} = require('../lib/snapshots.js');
const {expectedSequences, contentIn} = require('../lib/pi-expect.js');
const {runSession} = require('./session.js');

// The calls of the scripted turns, one row per call: the event, the tool and
// file of a tool call, and the payload's members worked out by hand (`pay`:
// null for none).
const OPEN = [
  {call: 'session_start', pay: {e: 'open'}},
];
const MAIN = [
  {call: 'before_agent_start', pay: {e: 'start'}},
  {call: 'tool_call write', file: 'hello.py', pay: {e: 'pre'}},
  {call: 'tool_result write', file: 'hello.py', pay: {e: 'edit', k: 'create', r: [[1, 4]], n: true}},
  {call: 'tool_call edit', file: 'hello.py', pay: {e: 'pre'}},
  {call: 'tool_result edit', file: 'hello.py', pay: {e: 'edit', r: [[2, 1]], n: true}}, // non-ASCII
  {call: 'tool_call write', file: 'hello.py', pay: {e: 'pre'}},
  {call: 'tool_result write', file: 'hello.py', pay: {e: 'edit', k: 'update', r: [[2, 1], [4, 1]], n: true}},
  {call: 'tool_call edit', file: 'hello.py', pay: {e: 'pre'}},
  {call: 'tool_result edit', file: 'hello.py', error: true, pay: null}, // fails: nothing shown
  {call: 'tool_call edit', file: 'notes.md', pay: {e: 'pre'}}, // a relative path
  {call: 'tool_result edit', file: 'notes.md', pay: {e: 'edit', r: [[2, 1], [4, 1]], n: true}},
  {call: 'agent_end', pay: {e: 'stop', b: 0}},
];
const AGAIN = [
  {call: 'before_agent_start', pay: {e: 'start'}},
  {call: 'tool_call edit', file: 'hello.py', pay: {e: 'pre'}}, // "@hello.py"
  {call: 'tool_result edit', file: 'hello.py', pay: {e: 'edit', r: [[2, 1]], n: true}},
  {call: 'tool_call write', file: 'new/tilde.txt', pay: {e: 'pre'}}, // "~/app/new/tilde.txt"
  {call: 'tool_result write', file: 'new/tilde.txt', pay: {e: 'edit', k: 'create', r: [[1, 2]], n: true}},
  {call: 'tool_call edit', file: 'notes.md', pay: {e: 'pre'}},
  {call: 'tool_result edit', file: 'notes.md', pay: {e: 'edit', r: [[12, 1]], n: true}},
  {call: 'agent_end', pay: {e: 'stop', b: 0}},
];
const SHUTDOWN = [
  {call: 'session_shutdown', pay: {e: 'close'}},
];

const nameOf = (call) => (call.toolName ? `${call.event} ${call.toolName}` : call.event);
const what = (r) => `call ${r.id} (${r.event ? nameOf(r.event) : 'not JSON'})`;

// Each call as the extension wrote it: one JSON object with exactly the
// members its README gives for that event, to `quarvo-hook pi`, which ended
// cleanly with nothing on standard output.
function checkCalls(s) {
  assert.ok(s.records.length > 0, 'the extension ran the program');
  const session = s.records[0].event.sessionId;
  assert.match(session, /^[0-9a-f-]{36}$/);
  for (const r of s.records) {
    assert.ok(r.event, `${what(r)}: one JSON object`);
    assert.deepEqual(r.argv, ['pi'], what(r));
    const ev = r.event;
    const keys = ['event'];
    if (ev.event === 'session_start' || ev.event === 'session_shutdown') keys.push('reason');
    if (ev.event === 'tool_call' || ev.event === 'tool_result') keys.push('toolName', 'path');
    if (ev.event === 'tool_result') keys.push('isError');
    keys.push('sessionId', 'cwd');
    assert.deepEqual(Object.keys(ev), keys, what(r));
    assert.equal(ev.sessionId, session, what(r));
    assert.equal(ev.cwd, s.app, what(r));
    assert.equal(r.status, 0, what(r));
    assert.equal(r.stderr, '', what(r));
    assert.equal(r.stdout, '', `${what(r)}: the sequence goes to the terminal, not to standard output`);
  }
}

// The calls against the table, and the payloads the oracle works out against
// the members worked out by hand.
function checkTable(s, table, expected) {
  assert.deepEqual(s.records.map((r) => nameOf(r.event)), table.map((row) => row.call), 'the calls, in order');
  expected.forEach(({record, payloads}, i) => {
    const row = table[i];
    const ev = record.event;
    if (row.file) assert.equal(ev.path, path.join(s.app, row.file), what(record));
    if (ev.event === 'session_start') assert.equal(ev.reason, 'startup', what(record));
    if (ev.event === 'session_shutdown') assert.equal(ev.reason, 'quit', what(record));
    if (ev.event === 'tool_result') assert.equal(ev.isError, !!row.error, what(record));
    assert.equal(payloads.length, row.pay ? 1 : 0, `${what(record)}: payloads`);
    if (!row.pay) return;
    const [payload] = payloads;
    assert.equal(payload.e, row.pay.e, what(record));
    assert.equal(payload.s, ev.sessionId, what(record));
    assert.equal(payload.c, s.app, what(record));
    assert.equal(payload.f, row.file && path.join(s.app, row.file), what(record));
    assert.equal(payload.k, row.pay.k, what(record));
    assert.deepEqual(payload.r && payload.r.length ? payload.r : undefined, row.pay.r, what(record));
    assert.equal(payload.b, row.pay.b, what(record));
    assert.equal(!!payload.n, !!row.pay.n, what(record));
  });
}

// The program ran before each tool changed its file, and after: the copy of
// the project made at tool_call differs from the one made at tool_result,
// but for the failing edit.
function checkOrder(s) {
  let compared = 0;
  let pre = null;
  for (const r of s.records) {
    const ev = r.event;
    if (ev.event === 'tool_call') pre = r;
    if (ev.event !== 'tool_result') continue;
    assert.ok(pre && pre.event.path === ev.path, `${what(r)}: its tool_call came just before`);
    const changed = String(contentIn(pre, s.app, ev.path)) !== String(contentIn(r, s.app, ev.path));
    assert.equal(changed, !ev.isError, `${what(r)}: ${ev.path} changed between the calls`);
    compared++;
  }
  assert.ok(compared > 0);
}

// The snapshot tree after every call: the session's folder holds snapshots
// only of files edited (or about to be) since the prompt, each with the file's
// content from before its first edit since then, and besides them only the
// pending copy of each file whose edit is under way; a prompt and the
// shutdown empty it.
function checkSnapshots(s, expected) {
  let named = 0;
  for (const {record: r, payloads, snapshots, pending} of expected) {
    const session = r.event.sessionId;
    const byName = new Map([...snapshots.keys()].map((file) => [baseName(file), file]));
    const pendingNames = new Set([...pending].map((file) => `.${baseName(file)}.pending`));
    const entries = sessionEntries(r.base, session);
    for (const name of entries) {
      if (pendingNames.has(name)) continue;
      assert.ok(byName.has(name), `${what(r)}: ${name} in the session's folder`);
      const snap = path.join(r.base, session, name);
      assert.equal(fs.readFileSync(snap).toString('latin1'),
          expectedSnapshot(snapshots.get(byName.get(name))).toString('latin1'), `${what(r)}: ${byName.get(name)}`);
    }
    for (const name of pendingNames) assert.ok(entries.includes(name), `${what(r)}: the pending copy ${name}`);
    for (const p of payloads) {
      if (p.e !== 'edit') continue;
      assert.ok(entries.includes(p.n), `${what(r)}: the snapshot of ${p.f}`);
      named++;
    }
    if (['before_agent_start', 'session_shutdown'].includes(r.event.event)) {
      assert.deepEqual(entries, [], `${what(r)}: the session's folder is emptied`);
    }
  }
  assert.ok(named > 0);
}

// The sequences in a byte stream, decoded and verified with the link key,
// against the payloads the calls must give, in order.
function checkSequences(bodies, s, expected) {
  const got = bodies.map((b) => decodeBody(b, s.key).payloadText);
  const want = expected.flatMap((x) => x.payloads.map(payloadText));
  assert.ok(want.length > 0);
  assert.deepEqual(got, want);
}

// Registers one session and its checks, each given the session and the
// oracle's walk of it.
function sessionRun(title, options, checks) {
  const walk = (s) => (options.hook === undefined ? expectedSequences(s.records, s.app) : undefined);
  describeSession(title, () => runSession(options), {...chatRunChecks('Ctrl-D', 'pi'), ...checks}, walk);
}

const recordedChecks = (table) => ({
  'hands quarvo-hook pi the calls it can use, one JSON object each, in order': (s, expected) => {
    checkCalls(s);
    checkTable(s, table, expected);
  },
  'runs it before the tool changes a file, and again after': checkOrder,
  'leaves snapshots of each file as it was before its first edit since the prompt': checkSnapshots,
});

sessionRun('the interactive UI in a terminal, the extension in ~/.pi/agent/extensions', {turns: ['main', 'again']}, {
  ...recordedChecks([...OPEN, ...MAIN, ...AGAIN, ...SHUTDOWN]),
  'runs the program without TERM_PROGRAM or TMUX': (s) => {
    for (const r of s.records) assert.deepEqual(r.env, {TERM_PROGRAM: '', TMUX: '', STY: ''}, what(r));
  },
  'shows every call\'s sequence in the terminal\'s byte stream, signed, in order': (s, expected) => {
    checkSequences(shownSequences(s.outer), s, expected);
    assert.deepEqual(wrappedSequences(s.outer, 'tmux'), []);
  },
  'writes the files as the model asked': (s) => {
    assert.equal(fs.readFileSync(path.join(s.app, 'hello.py'), 'utf8'), "def greet(name):\n    return 'hey there, ' + name\n\nprint(greet('y'))\n");
    assert.equal(fs.readFileSync(path.join(s.app, 'new/tilde.txt'), 'utf8'), 'eins\nzwei\n');
  },
});

sessionRun('inside tmux with allow-passthrough on, the extension in the project\'s .pi/extensions',
    {turns: ['main'], route: 'project', ...TMUX}, {
  ...recordedChecks([...OPEN, ...MAIN, ...SHUTDOWN]),
  'runs the program with TERM_PROGRAM=tmux and TMUX set': (s) => {
    for (const r of s.records) {
      assert.equal(r.env.TERM_PROGRAM, 'tmux', what(r));
      assert.notEqual(r.env.TMUX, '', what(r));
    }
  },
  'wraps every sequence for tmux passthrough inside, and tmux lets each through': (s, expected) => {
    checkSequences(wrappedSequences(s.inner, 'tmux'), s, expected);
    assert.deepEqual(rawSequences(s.inner), []);
    checkSequences(shownSequences(s.outer), s, expected);
  },
});

// A program that is missing or hangs costs pi nothing but time: the turn ends
// with its file written and pi quits.
const SHORT_FILE = (s) => fs.readFileSync(path.join(s.app, 'short.txt'), 'utf8');

sessionRun('with quarvo-hook missing from PATH', {turns: ['short'], hook: 'missing'}, {
  'writes the file and ends the turn as without the extension': (s) => {
    assert.equal(SHORT_FILE(s), 'one\ntwo\n');
    assert.match(s.screen, /Done\./);
    assert.deepEqual(shownSequences(s.outer), []);
  },
});

sessionRun('with a quarvo-hook that never ends', {turns: ['short'], hook: 'hung'}, {
  'writes the file, ends the turn and quits, each call given up after 2 s': (s) => {
    assert.equal(SHORT_FILE(s), 'one\ntwo\n');
    assert.match(s.screen, /Done\./);
    // open, start, pre, edit, stop, close: one at a time, each given 2 s.
    assert.equal(s.hung.length, 6, JSON.stringify(s.hung));
    s.hung.slice(1).forEach((x, i) => {
      const gap = x.startMs - s.hung[i].startMs;
      assert.ok(gap >= 1900, `call ${i + 2} started ${gap} ms after the one before`);
    });
    assert.ok(s.turnMs[0] < 20000, `the turn took ${s.turnMs[0]} ms`);
  },
  'leaves none of them running': (s) => {
    for (const x of s.hung) assert.equal(x.alive, false, `pid ${x.pid}`);
  },
});
