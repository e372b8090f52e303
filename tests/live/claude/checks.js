'use strict';
// The checks of one scripted session (session.js), shared by every way of
// registering the hook: each recorded call checked on its own against the
// event that the agent sent, the session as a whole against what the script
// did, and the snapshot tree against the files on disk.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {describe, it, before, after} = require('node:test');
const {decodeLine, payloadText} = require('../lib/frame.js');
const {baseName, expectedSnapshot, sessionEntries} = require('../lib/snapshots.js');
const {expectedPayload, EDIT_TOOLS} = require('./expect.js');
const {resultsIn, runPrintSession} = require('./session.js');

// The whole session as the script drives it, one row per hook call: the
// event, the tool and file of tool events, whether the subagent sent it, and
// the members worked out by hand from the script's edits (k, r, b) and
// whether a snapshot is named.
const WHOLE_SESSION = [
  {event: 'SessionStart', e: 'open'},
  {event: 'UserPromptSubmit', e: 'start'},
  {event: 'PreToolUse', tool: 'Write', file: 'hello.py', e: 'pre'},
  {event: 'PostToolUse', tool: 'Write', file: 'hello.py', e: 'edit', k: 'create', r: [[1, 4]], n: true},
  {event: 'PreToolUse', tool: 'Edit', file: 'hello.py', e: 'pre'},
  {event: 'PostToolUse', tool: 'Edit', file: 'hello.py', e: 'edit', r: [[2, 1]], n: true},
  {event: 'PreToolUse', tool: 'Write', file: 'hello.py', e: 'pre'},
  {event: 'PostToolUse', tool: 'Write', file: 'hello.py', e: 'edit', k: 'update', r: [[1, 1]], n: true},
  {event: 'PreToolUse', tool: 'Edit', file: 'notes.md', e: 'pre'},
  {event: 'PostToolUse', tool: 'Edit', file: 'notes.md', e: 'edit', r: [[2, 2], [18, 2]], n: true},
  {event: 'PreToolUse', tool: 'NotebookEdit', file: 'analysis.ipynb', e: 'pre'},
  {event: 'PostToolUse', tool: 'NotebookEdit', file: 'analysis.ipynb', e: 'edit'},
  {event: 'Stop', e: 'stop', b: 2},
  {event: 'PreToolUse', tool: 'Write', file: 'check.txt', e: 'pre', subagent: true},
  {event: 'PostToolUse', tool: 'Write', file: 'check.txt', e: 'edit', k: 'create', r: [[1, 1]], n: true, subagent: true},
  {event: 'SubagentStop', e: 'substop', subagent: true},
  {event: 'UserPromptSubmit', e: 'start'}, // the subagent's task notification
  {event: 'Stop', e: 'stop', b: 1},
  {event: 'UserPromptSubmit', e: 'start'}, // the background job's task notification
  {event: 'Stop', e: 'stop', b: 0},
  {event: 'UserPromptSubmit', e: 'start'}, // the second prompt
  {event: 'PreToolUse', tool: 'Edit', file: 'hello.py', e: 'pre'},
  {event: 'PostToolUse', tool: 'Edit', file: 'hello.py', e: 'edit', r: [[1, 1]], n: true},
  {event: 'Stop', e: 'stop', b: 0},
  {event: 'SessionEnd', e: 'close'},
];

// The interactive session's prompt: a file written, then edited.
const SHORT_SESSION = [
  {event: 'SessionStart', e: 'open'},
  {event: 'UserPromptSubmit', e: 'start'},
  {event: 'PreToolUse', tool: 'Write', file: 'tui.txt', e: 'pre'},
  {event: 'PostToolUse', tool: 'Write', file: 'tui.txt', e: 'edit', k: 'create', r: [[1, 2]], n: true},
  {event: 'PreToolUse', tool: 'Edit', file: 'tui.txt', e: 'pre'},
  {event: 'PostToolUse', tool: 'Edit', file: 'tui.txt', e: 'edit', r: [[2, 1]], n: true},
  {event: 'Stop', e: 'stop', b: 0},
  {event: 'SessionEnd', e: 'close'},
];

const describeRecord = (r) => `${r.id} ${r.event && r.event.hook_event_name} ${r.event && r.event.tool_name || ''}`;

// Checks that each call's line is well formed, signed with the link key and
// carries exactly the payload worked out from the event the agent sent.
function checkLines(s) {
  for (const r of s.records) {
    const what = describeRecord(r);
    assert.deepEqual(r.argv, ['claude'], what);
    assert.equal(r.status, 0, what);
    assert.equal(r.stderr, '', what);
    assert.ok(r.event, `${what}: the agent sent JSON`);
    const expected = expectedPayload(r.event);
    assert.ok(expected, `${what}: the event must give a line`);
    const line = decodeLine(r.stdout, s.key);
    assert.equal(line.payloadText, payloadText(expected), what);
  }
}

// Checks the calls against the script's table, member by member.
function checkTable(s, table) {
  const got = s.records.map((r) => [r.event.hook_event_name, r.event.tool_name, r.event.tool_input && path.basename(r.event.tool_input.file_path || r.event.tool_input.notebook_path)]);
  const want = table.map((row) => [row.event, row.tool, row.file]);
  assert.deepEqual(got, want, 'the hook calls, in order');
  const session = s.records[0].event.session_id;
  const agentIds = new Set();
  s.records.forEach((r, i) => {
    const row = table[i];
    const p = decodeLine(r.stdout, s.key).payload;
    const what = describeRecord(r);
    assert.equal(p.v, 1, what);
    assert.equal(p.e, row.e, what);
    assert.equal(p.s, session, what);
    assert.equal(r.event.cwd, s.app, what);
    assert.equal(p.c, s.app, what);
    assert.equal(p.f, row.file && path.join(s.app, row.file), what);
    assert.equal(p.k, row.k, what);
    assert.deepEqual(p.r, row.r, what);
    assert.equal(p.b, row.b, what);
    assert.equal(p.n, row.n ? baseName(p.f) : undefined, what);
    assert.equal(p.x, undefined, what);
    if (row.subagent) {
      assert.match(p.a || '', /^[0-9a-z]+$/, `${what}: the subagent's id`);
      agentIds.add(p.a);
    } else {
      assert.equal(p.a, undefined, what);
    }
  });
  assert.ok(agentIds.size <= 1, 'one subagent');
}

// Checks the snapshot tree after every call against the project's files as
// they were on disk: each snapshot holds the file's content from before its
// first edit since the last prompt (taken from the copy of the project made
// before that edit's PreToolUse call), nothing else is in the session's
// folder, a prompt clears it and the end of the session removes it.
function checkSnapshots(s) {
  const session = s.records[0].event.session_id;
  let first = new Map(); // file -> content before its first edit since the prompt
  let stored = new Set(); // snapshot names the session's folder must hold
  let cleared = 0;
  for (const r of s.records) {
    const ev = r.event;
    const what = describeRecord(r);
    if (ev.hook_event_name === 'UserPromptSubmit' || ev.hook_event_name === 'SessionEnd') {
      if (stored.size) cleared++;
      first = new Map();
      stored = new Set();
    }
    const file = ev.tool_input && (ev.tool_input.file_path || ev.tool_input.notebook_path);
    if (ev.hook_event_name === 'PreToolUse' && !first.has(file)) {
      const copy = path.join(r.work, path.relative(s.app, file));
      first.set(file, fs.existsSync(copy) ? fs.readFileSync(copy) : null);
    }
    const p = decodeLine(r.stdout, s.key).payload;
    if (p.n) {
      stored.add(p.n);
      assert.ok(r.base, `${what}: a snapshot is named but there is no snapshot tree`);
      const snap = path.join(r.base, session, p.n);
      assert.ok(fs.existsSync(snap), `${what}: ${snap}`);
      assert.equal(fs.readFileSync(snap).toString('latin1'), expectedSnapshot(first.get(file)).toString('latin1'), what);
      assert.equal(fs.statSync(snap).mode & 0o777, 0o600, what);
    }
    if (ev.hook_event_name === 'UserPromptSubmit' || ev.hook_event_name === 'SessionEnd') {
      assert.ok(!r.base || !fs.existsSync(path.join(r.base, session)), `${what}: the session's folder is removed`);
    }
    assert.deepEqual(sessionEntries(r.base, session), [...stored].sort(), `${what}: the session's snapshots`);
  }
  assert.ok(cleared >= 1, 'a prompt or the end cleared snapshots that were there');
  assert.ok(!fs.existsSync(path.join(s.state, 'base', session)), 'the session folder is gone after the session');
}

// Registers the checks of one run of the scripted session.
function sessionChecks(title, options) {
  const table = options.short ? SHORT_SESSION : WHOLE_SESSION;
  describe(title, () => {
    let s;
    before(async () => {
      s = await runPrintSession(options);
    });
    after(async () => {
      if (s) await s.close();
    });

    it('runs to its end, talking only to the stand-in', () => {
      assert.equal(s.code, 0, s.output.slice(-2000));
      const results = resultsIn(s.output);
      assert.equal(results.length, options.short ? 1 : 4, 'a result for each turn');
      for (const m of results) assert.equal(m.subtype, 'success', JSON.stringify(m).slice(0, 500));
      assert.ok(s.requests.length > 0);
      for (const q of s.requests) {
        assert.equal(q.method, 'POST', q.url);
        assert.match(q.url, /^\/v1\/messages(\?|$)/);
        assert.equal(q.error, undefined, q.error);
      }
    });

    it('sends every event of the session to quarvo-hook, and tool events only for editing tools', () => {
      checkTable(s, table);
      for (const r of s.records) {
        if (r.event.tool_name) assert.ok(EDIT_TOOLS.includes(r.event.tool_name), r.event.tool_name);
      }
    });

    it('gets a signed line from every call that carries what the event said', () => {
      checkLines(s);
    });

    it('leaves snapshots of the content on disk before each first edit since the prompt, cleared by prompts and the end', () => {
      checkSnapshots(s);
    });

    if (!options.short) {
      it('counts the running background tasks at each Stop as they end, and names the subagent', () => {
        const stops = s.records.filter((r) => r.event.hook_event_name === 'Stop').map((r) => r.event.background_tasks);
        const kinds = stops[0].map((t) => `${t.type}:${t.status}`).sort();
        assert.deepEqual(kinds, ['shell:running', 'subagent:running']);
        const subagentTask = stops[0].find((t) => t.type === 'subagent');
        const subStop = s.records.find((r) => r.event.hook_event_name === 'SubagentStop');
        assert.equal(subStop.event.agent_id, subagentTask.id);
        assert.equal(decodeLine(subStop.stdout, s.key).payload.a, subagentTask.id);
        assert.deepEqual(stops.map((tasks) => tasks.filter((t) => t.status === 'running').length), [2, 1, 0, 0]);
      });
    }
  });
}

module.exports = {sessionChecks, checkLines, checkSnapshots, checkTable, SHORT_SESSION};
