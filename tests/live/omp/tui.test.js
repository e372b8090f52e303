'use strict';
// oh-my-pi's interactive UI in a recorded terminal, with pi's extension
// registered by `quarvo-hook install omp`: what the extension hands
// `quarvo-hook omp` for oh-my-pi's default edit tool (the hashline patch, read
// first for its tag) and for pi's edit (PI_EDIT_VARIANT=replace), and what
// reaches the terminal and the snapshot store, directly and inside tmux; and
// the program missing from PATH.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {describe, it, before, after} = require('node:test');
const {decodeBody, payloadText, rawSequences, shownSequences, wrappedSequences} = require('../lib/frame.js');
const {baseName, expectedSnapshot, sessionEntries} = require('../lib/snapshots.js');
const {expectedSequences, contentIn, filesOf} = require('../lib/pi-expect.js');
const {runSession} = require('./session.js');

// The calls of the scripted turns, one row per call: the event, the tool and
// files of a tool call, and the payloads' members worked out by hand, one a
// file (`pay`: [] for none). A read calls nothing.
const OPEN = [{call: 'session_start', pay: [{e: 'open'}]}];
const SHUTDOWN = [{call: 'session_shutdown', pay: [{e: 'close'}]}];
const START = {call: 'before_agent_start', pay: [{e: 'start'}]};
const STOP = {call: 'agent_end', pay: [{e: 'stop', b: 0}]};
const pre = (tool, ...files) => ({call: `tool_call ${tool}`, files, pay: files.map(() => ({e: 'pre'}))});
const done = (tool, files, pays) => ({call: `tool_result ${tool}`, files, pay: pays.map((p) => ({e: 'edit', n: true, ...p}))});
const failed = (tool, ...files) => ({call: `tool_result ${tool}`, files, error: true, pay: []});

const CREATE = [pre('write', 'hello.py'), done('write', ['hello.py'], [{k: 'create', r: [[1, 4]]}])];
const HASHLINE_MAIN = [
  START, ...CREATE,
  pre('edit', 'hello.py'), done('edit', ['hello.py'], [{r: [[2, 1]]}]), // non-ASCII
  pre('edit', 'hello.py'), failed('edit', 'hello.py'), // a stale tag: nothing shown
  pre('edit', 'notes.md'), done('edit', ['notes.md'], [{r: [[2, 1]]}]), // a relative path
  STOP,
];
const HASHLINE_AGAIN = [
  START,
  // One patch, two files: a payload for each.
  pre('edit', 'hello.py', 'notes.md'), done('edit', ['hello.py', 'notes.md'], [{r: [[4, 1]]}, {r: [[11, 1]]}]),
  STOP,
];
const REPLACE_MAIN = [
  START, ...CREATE,
  pre('edit', 'hello.py'), done('edit', ['hello.py'], [{r: [[2, 1]]}]), // non-ASCII
  pre('write', 'hello.py'), done('write', ['hello.py'], [{k: 'update', r: [[2, 1], [4, 1]]}]),
  pre('edit', 'hello.py'), failed('edit', 'hello.py'),
  pre('edit', 'notes.md'), done('edit', ['notes.md'], [{r: [[2, 1], [4, 1]]}]),
  STOP,
];
const REPLACE_AGAIN = [
  START,
  pre('edit', 'hello.py'), done('edit', ['hello.py'], [{r: [[2, 1]]}]),
  pre('write', 'new/second.txt'), done('write', ['new/second.txt'], [{k: 'create', r: [[1, 2]]}]),
  STOP,
];

const nameOf = (call) => (call.toolName ? `${call.event} ${call.toolName}` : call.event);
const what = (r) => `call ${r.id} (${r.event ? nameOf(r.event) : 'not JSON'})`;

// Each call as the extension wrote it: one JSON object with exactly the
// members its README gives for that event, to `quarvo-hook omp`, which ended
// cleanly with nothing on standard output or error.
function checkCalls(s) {
  assert.ok(s.records.length > 0, 'the extension ran the program');
  const session = s.records[0].event.sessionId;
  assert.match(session, /^[0-9a-f-]{36}$/);
  for (const r of s.records) {
    assert.ok(r.event, `${what(r)}: one JSON object`);
    assert.deepEqual(r.argv, ['omp'], what(r));
    const ev = r.event;
    const keys = ['event'];
    if (ev.event === 'session_start' || ev.event === 'session_shutdown') keys.push('reason');
    if (ev.event === 'tool_call' || ev.event === 'tool_result') keys.push('toolName', ev.paths ? 'paths' : 'path');
    if (ev.event === 'tool_result') keys.push('isError');
    keys.push('sessionId', 'cwd');
    assert.deepEqual(Object.keys(ev), keys, what(r));
    if (ev.paths) assert.ok(ev.paths.length > 1, `${what(r)}: paths only for several files`);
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
    if (row.files) assert.deepEqual(filesOf(ev), row.files.map((f) => path.join(s.app, f)), what(record));
    // oh-my-pi gives its session_start and session_shutdown no reason.
    if (ev.event === 'session_start' || ev.event === 'session_shutdown') assert.equal(ev.reason, '', what(record));
    if (ev.event === 'tool_result') assert.equal(ev.isError, !!row.error, what(record));
    assert.equal(payloads.length, row.pay.length, `${what(record)}: payloads`);
    payloads.forEach((payload, j) => {
      const want = row.pay[j];
      assert.equal(payload.e, want.e, what(record));
      assert.equal(payload.s, ev.sessionId, what(record));
      assert.equal(payload.c, s.app, what(record));
      assert.equal(payload.f, row.files && path.join(s.app, row.files[j]), what(record));
      assert.equal(payload.k, want.k, what(record));
      assert.deepEqual(payload.r && payload.r.length ? payload.r : undefined, want.r, what(record));
      assert.equal(payload.b, want.b, what(record));
      assert.equal(!!payload.n, !!want.n, what(record));
    });
  });
}

// The program ran before each tool changed its files, and after: the copy of
// the project made at tool_call differs from the one made at tool_result in
// every file the call names, but for the failing edit.
function checkOrder(s) {
  let compared = 0;
  let pre = null;
  for (const r of s.records) {
    const ev = r.event;
    if (ev.event === 'tool_call') pre = r;
    if (ev.event !== 'tool_result') continue;
    assert.ok(pre && JSON.stringify(filesOf(pre.event)) === JSON.stringify(filesOf(ev)), `${what(r)}: its tool_call came just before`);
    for (const file of filesOf(ev)) {
      const changed = String(contentIn(pre, s.app, file)) !== String(contentIn(r, s.app, file));
      assert.equal(changed, !ev.isError, `${what(r)}: ${file} changed between the calls`);
      compared++;
    }
  }
  assert.ok(compared > 0);
}

// The snapshot tree after every call: snapshots only of files edited (or
// about to be) since the prompt, each with the file's content from before its
// first edit since then, besides them only the pending copies of edits under
// way; a prompt and the shutdown empty it.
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
      assert.equal(fs.readFileSync(path.join(r.base, session, name)).toString('latin1'),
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
  describe(title, () => {
    let s;
    let expected;
    before(async () => {
      s = await runSession(options);
      if (options.hook === undefined) expected = expectedSequences(s.records, s.app);
    });
    after(async () => {
      if (s) await s.close();
    });
    it('runs to its end and quits with Ctrl-D, talking only to the stand-in', () => {
      assert.ok(s.exited, `oh-my-pi ended after Ctrl-D; screen:\n${s.screen}`);
      assert.ok(s.requests.length > 0);
      for (const q of s.requests) {
        assert.equal(q.method, 'POST', q.url);
        assert.match(q.url, /\/chat\/completions$/);
        assert.equal(q.error, undefined, q.error);
      }
    });
    for (const [name, fn] of Object.entries(checks)) it(name, () => fn(s, expected));
  });
}

const recordedChecks = (table, folder) => ({
  'is registered by quarvo-hook install omp': (s) => {
    assert.match(s.installed, new RegExp(`^oh-my-pi: installed ${path.join(folder(s), 'quarvo.js')}`));
  },
  'hands quarvo-hook omp the calls it can use, one JSON object each, in order': (s, expected) => {
    checkCalls(s);
    checkTable(s, table, expected);
  },
  'runs it before the tool changes a file, and again after': checkOrder,
  'leaves snapshots of each file as it was before its first edit since the prompt': checkSnapshots,
});

sessionRun('the interactive UI in a terminal, the hashline edit, the extension in ~/.omp/agent/extensions',
    {turns: ['main', 'again'], edit: 'hashline'}, {
  ...recordedChecks([...OPEN, ...HASHLINE_MAIN, ...HASHLINE_AGAIN, ...SHUTDOWN], (s) => path.join(s.home, '.omp/agent/extensions')),
  'runs the program without TERM_PROGRAM or TMUX': (s) => {
    for (const r of s.records) assert.deepEqual(r.env, {TERM_PROGRAM: '', TMUX: '', STY: ''}, what(r));
  },
  'shows every call\'s sequence in the terminal\'s byte stream, signed, in order': (s, expected) => {
    checkSequences(shownSequences(s.outer), s, expected);
    assert.deepEqual(wrappedSequences(s.outer, 'tmux'), []);
  },
  'writes the files as the model asked': (s) => {
    assert.equal(fs.readFileSync(path.join(s.app, 'hello.py'), 'utf8'),
        "def greet(name):\n    return f'hello, {name}'  # ünïcode ✓ — ok\n\nprint(greet('z'))\n");
    assert.match(fs.readFileSync(path.join(s.app, 'notes.md'), 'utf8'), /^# Notes\nIntro ✓\n[^]*\noutro \(again\)\n$/);
  },
});

sessionRun('inside tmux with allow-passthrough on, pi\'s edit (PI_EDIT_VARIANT=replace), the extension in the project\'s .omp/extensions',
    {turns: ['main', 'again'], edit: 'replace', route: 'project', mux: 'tmux', muxConf: 'set -g allow-passthrough on\n'}, {
  ...recordedChecks([...OPEN, ...REPLACE_MAIN, ...REPLACE_AGAIN, ...SHUTDOWN], (s) => path.join(s.app, '.omp/extensions')),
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
  'writes the files as the model asked': (s) => {
    assert.equal(fs.readFileSync(path.join(s.app, 'hello.py'), 'utf8'), "def greet(name):\n    return 'hey there, ' + name\n\nprint(greet('y'))\n");
    assert.equal(fs.readFileSync(path.join(s.app, 'new/second.txt'), 'utf8'), 'eins\nzwei\n');
  },
});

// A program missing from PATH costs oh-my-pi nothing: the turn ends with its
// file written, nothing on the screen or in the terminal's bytes tells of the
// extension, and it quits.
sessionRun('with quarvo-hook missing from PATH', {turns: ['main'], hook: 'missing'}, {
  'writes the file and ends the turn as without the extension, showing nothing of it': (s) => {
    assert.equal(fs.readFileSync(path.join(s.app, 'short.txt'), 'utf8'), 'one\ntwo\n');
    assert.match(s.screen, /Done\./);
    assert.doesNotMatch(s.screen, /quarvo-hook|ENOENT|spawn|error|fail/i);
    // The terminal's bytes but script(1)'s first line, the command it ran.
    assert.doesNotMatch(s.outer.toString('latin1').replace(/^Script started on [^\n]*\n/, ''), /quarvo-hook|ENOENT|spawn/i);
    assert.deepEqual(shownSequences(s.outer), []);
  },
});
