'use strict';
// The checks of a session of opencode (or of Kilo Code CLI, which runs the same
// plugin) driven by session.js: the calls of its scripted turns, what the
// plugin hands `quarvo-hook opencode`, and what reaches the terminal and the
// snapshot store.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {decodeBody, payloadText, rawSequences, shownSequences, wrappedSequences} = require('../frame.js');
const {chatRunChecks, describeSession} = require('../session-run.js');
const {expectedSnapshot, sessionEntries} = require('../snapshots.js');
const {expectedCalls, toolFiles} = require('./expect.js');
const {runSession} = require('./session.js');

// The calls of the scripted turns, one row per call: what it is, the file (or
// files) of a tool call, whether the subagent made it, and the payloads'
// members worked out by hand (`pay`: one entry per payload, null for none).
const OPEN = [
  {call: 'event session.created', pay: [{e: 'open'}]},
  {call: 'chat.message', pay: [{e: 'start'}]},
];
const MAIN = [
  ...OPEN,
  {call: 'tool.execute.before write', files: ['hello.py'], pay: [{e: 'pre'}]},
  {call: 'tool.execute.after write', files: ['hello.py'], pay: [{e: 'edit', k: 'create', r: [[1, 4]], n: true}]},
  {call: 'tool.execute.before edit', files: ['hello.py'], pay: [{e: 'pre'}]},
  {call: 'tool.execute.after edit', files: ['hello.py'], pay: [{e: 'edit', r: [[2, 1]], n: true}]},
  {call: 'tool.execute.before write', files: ['hello.py'], pay: [{e: 'pre'}]},
  {call: 'tool.execute.after write', files: ['hello.py'], pay: [{e: 'edit', k: 'update', r: [[2, 1], [4, 1]], n: true}]},
  {call: 'tool.execute.before edit', files: ['hello.py'], pay: [{e: 'pre'}]}, // fails: no after
  {call: 'tool.execute.before edit', files: ['notes.md'], pay: [{e: 'pre'}]},
  {call: 'tool.execute.after edit', files: ['notes.md'], pay: [{e: 'edit', r: [[2, 1], [4, 1]], n: true}]},
  {call: 'tool.execute.before edit', files: ['new/rel.txt'], pay: [{e: 'pre'}]}, // a relative path, a new file
  {call: 'tool.execute.after edit', files: ['new/rel.txt'], pay: [{e: 'edit', r: [[1, 1]], n: true}]},
  {call: 'event session.created', sub: true, pay: []},
  {call: 'chat.message', sub: true, pay: []},
  {call: 'tool.execute.before write', files: ['check.txt'], sub: true, pay: [{e: 'pre'}]},
  {call: 'tool.execute.after write', files: ['check.txt'], sub: true, pay: [{e: 'edit', k: 'create', r: [[1, 1]], n: true}]},
  {call: 'tool.execute.before edit', files: ['notes.md'], sub: true, pay: [{e: 'pre'}]},
  {call: 'tool.execute.after edit', files: ['notes.md'], sub: true, pay: [{e: 'edit', r: [[12, 1]], n: true}]},
  {call: 'event session.idle', sub: true, pay: [{e: 'substop'}]},
  {call: 'event session.idle', pay: [{e: 'stop', b: 0}]},
];
const AGAIN = [
  {call: 'chat.message', pay: [{e: 'start'}]},
  {call: 'tool.execute.before edit', files: ['hello.py'], pay: [{e: 'pre'}]},
  {call: 'tool.execute.after edit', files: ['hello.py'], pay: [{e: 'edit', r: [[2, 1]], n: true}]},
  {call: 'tool.execute.before edit', files: ['crlf.txt'], pay: [{e: 'pre'}]}, // CRLF line ends
  {call: 'tool.execute.after edit', files: ['crlf.txt'], pay: [{e: 'edit', r: [[3, 1]], n: true}]},
  {call: 'event session.idle', pay: [{e: 'stop', b: 0}]},
];
// Deleting a session deletes its subagent's session first.
const DELETED = [
  {call: 'event session.deleted', sub: true, pay: []},
  {call: 'event session.deleted', pay: [{e: 'close'}]},
];
const PATCH = [
  ...OPEN,
  {call: 'tool.execute.before apply_patch', files: ['hello.py'], pay: [{e: 'pre'}]},
  {call: 'tool.execute.after apply_patch', files: ['hello.py'], pay: [{e: 'edit', k: 'create', r: [[1, 3]], n: true}]},
  {call: 'tool.execute.before apply_patch', files: ['hello.py', 'notes.md'], pay: [{e: 'pre'}, {e: 'pre'}]},
  {call: 'tool.execute.after apply_patch', files: ['hello.py', 'notes.md'],
    pay: [{e: 'edit', r: [[2, 1]], n: true}, {e: 'edit', r: [[2, 1]], n: true}]},
  {call: 'tool.execute.before apply_patch', files: ['notes.md'], pay: [{e: 'pre'}]}, // fails: no after
  {call: 'tool.execute.before apply_patch', files: ['hello.py'], pay: [{e: 'pre'}]}, // deleted, by a relative path
  {call: 'tool.execute.after apply_patch', files: ['hello.py'], pay: [{e: 'edit', k: 'delete', r: [[1, 0]], n: true}]},
  {call: 'event session.idle', pay: [{e: 'stop', b: 0}]},
];

const nameOf = (call) => {
  if (call.hook === 'event') return `event ${call.input.type}`;
  return call.hook === 'chat.message' ? call.hook : `${call.hook} ${call.input.tool}`;
};
const what = (r) => `call ${r.id} (${r.event ? nameOf(r.event) : 'not JSON'})`;

// The calls against the table, and the payloads the oracle works out against
// the members worked out by hand.
function checkTable(s, table) {
  const calls = s.records.map((r) => r.event);
  assert.deepEqual(calls.map((c) => c && nameOf(c)), table.map((row) => row.call), 'the calls, in order');
  const main = calls[0].input.properties.info.id;
  const child = calls.find((c) => c.parentID);
  expectedCalls(s.records, s.app).forEach(({record, payloads}, i) => {
    const row = table[i];
    const call = record.event;
    if (row.files) assert.deepEqual(toolFiles(call).map((f) => f.file), row.files.map((f) => path.join(s.app, f)), what(record));
    assert.equal(call.parentID, row.sub ? main : undefined, `${what(record)}: parentID`);
    assert.equal(payloads.length, row.pay.length, `${what(record)}: payloads`);
    payloads.forEach(({payload}, j) => {
      const want = row.pay[j];
      assert.equal(payload.e, want.e, what(record));
      assert.equal(payload.s, main, what(record));
      assert.equal(payload.a, row.sub ? child.input.properties.info.id : undefined, what(record));
      assert.equal(payload.c, s.app, what(record));
      assert.equal(payload.f, row.files && path.join(s.app, row.files[j]), what(record));
      assert.equal(payload.k, want.k, what(record));
      assert.deepEqual(payload.r, want.r, what(record));
      assert.equal(payload.b, want.b, what(record));
      assert.equal(!!payload.n, !!want.n, what(record));
    });
  });
}

// Each call as the plugin wrote it: one JSON object with exactly hook, input,
// output and directory (and parentID for the subagent's), to `quarvo-hook
// opencode` (`quarvo-hook kilo` in Kilo Code CLI), which ended cleanly.
function checkCalls(s) {
  assert.ok(s.records.length > 0, 'the plugin ran the program');
  for (const r of s.records) {
    assert.ok(r.event, `${what(r)}: one JSON object`);
    assert.deepEqual(r.argv, [s.command], what(r));
    const keys = ['hook', 'input', 'output', 'directory', ...(r.event.parentID ? ['parentID'] : [])];
    assert.deepEqual(Object.keys(r.event), keys, what(r));
    assert.equal(r.event.directory, s.app, what(r));
    assert.equal(r.status, 0, what(r));
    assert.equal(r.stderr, '', what(r));
    assert.equal(r.stdout, '', `${what(r)}: the sequence goes to the terminal, not to standard output`);
  }
}

// The program ran before each tool changed its files, and after: the copy of
// the project made at tool.execute.before differs from the one made at
// tool.execute.after in each file the call changed.
function checkOrder(s) {
  const before = new Map();
  let compared = 0;
  for (const r of s.records) {
    const call = r.event;
    if (call.hook === 'tool.execute.before') before.set(call.input.callID, r);
    if (call.hook !== 'tool.execute.after') continue;
    const pre = before.get(call.input.callID);
    assert.ok(pre, `${what(r)}: its tool.execute.before came first`);
    for (const {file} of toolFiles(call)) {
      const at = (rec) => {
        const copy = path.join(rec.work, path.relative(s.app, file));
        return fs.existsSync(copy) ? fs.readFileSync(copy, 'latin1') : null;
      };
      assert.notEqual(at(pre), at(r), `${what(r)}: ${file} unchanged between the calls`);
      compared++;
    }
  }
  assert.ok(compared > 0);
}

// The payloads every call must give, in order.
const expectedPayloads = (s) => expectedCalls(s.records, s.app).flatMap((c) => c.payloads.map((p) => p.payload));

// The sequences in a byte stream, decoded and verified with the link key,
// against the payloads the calls must give, in order.
function checkSequences(bodies, s) {
  const got = bodies.map((b) => decodeBody(b, s.key).payloadText);
  const want = expectedPayloads(s).map(payloadText);
  assert.ok(want.length > 0);
  assert.deepEqual(got, want);
}

// Each named snapshot against the file's content before its first edit since
// the prompt, in the session's folder after the call that named it; a
// prompt leaves the session's folder empty, deleting the session removes it.
function checkSnapshots(s) {
  let named = 0;
  for (const {record, payloads} of expectedCalls(s.records, s.app)) {
    const call = record.event;
    if (call.hook === 'chat.message' && !call.parentID) {
      assert.deepEqual(sessionEntries(record.base, call.input.sessionID), [], `${what(record)}: the prompt cleared the snapshots`);
    }
    if (call.hook === 'event' && call.input.type === 'session.deleted') {
      const folder = path.join(record.base || '/nonexistent', call.input.properties.info.id);
      assert.ok(!fs.existsSync(folder), `${what(record)}: the session's folder is removed`);
    }
    for (const {payload, snapshot, session} of payloads) {
      if (!payload.n) continue;
      named++;
      const file = path.join(record.base || '/nonexistent', session, payload.n);
      assert.ok(fs.existsSync(file), `${what(record)}: snapshot ${payload.n} of ${payload.f}`);
      assert.equal(fs.readFileSync(file).toString('latin1'), expectedSnapshot(snapshot).toString('latin1'), what(record));
    }
  }
  assert.ok(named > 0);
}

// Registers one session and its checks.
function sessionRun(title, options, checks) {
  describeSession(title, () => runSession(options), {...chatRunChecks('/exit'), ...checks});
}

const recordedChecks = (table) => ({
  'hands quarvo-hook the calls it can use, one JSON object each, in order': (s) => {
    checkCalls(s);
    checkTable(s, table);
  },
  'runs it before the tool changes a file, and again after': checkOrder,
  'leaves snapshots of each file as it was before its first edit since the prompt': checkSnapshots,
});

// The checks of a session run directly in a terminal: no multiplexer in
// the program's environment, every sequence shown bare, and nothing sent
// after `last` (the name of the last call, nameOf) when `agent` quits.
const directChecks = (agent, last) => ({
  'runs the program without TERM_PROGRAM or TMUX': (s) => {
    for (const r of s.records) assert.deepEqual(r.env, {TERM_PROGRAM: '', TMUX: '', STY: ''}, what(r));
  },
  'shows every call\'s sequence in the terminal\'s byte stream, signed, in order': (s) => {
    checkSequences(shownSequences(s.outer), s);
    assert.deepEqual(wrappedSequences(s.outer, 'tmux'), []);
  },
  [`sends nothing on /exit, as ${agent} reports no end when it quits`]: (s) => {
    assert.equal(nameOf(s.records[s.records.length - 1].event), last);
  },
});

// The checks of a session run inside tmux with allow-passthrough on.
const TMUX_CHECKS = {
  'runs the program with TERM_PROGRAM=tmux and TMUX set': (s) => {
    for (const r of s.records) {
      assert.equal(r.env.TERM_PROGRAM, 'tmux', what(r));
      assert.notEqual(r.env.TMUX, '', what(r));
    }
  },
  'wraps every sequence for tmux passthrough inside, and tmux lets each through': (s) => {
    checkSequences(wrappedSequences(s.inner, 'tmux'), s);
    assert.deepEqual(rawSequences(s.inner), []);
    checkSequences(shownSequences(s.outer), s);
  },
};

module.exports = {OPEN, MAIN, AGAIN, DELETED, PATCH, nameOf, what, checkSequences, sessionRun, recordedChecks, directChecks, TMUX_CHECKS};
