'use strict';
// The checks a recorded session is held to whatever the agent (each agent's
// checks.js says what is particular to it): every hook call quiet and
// successful, the snapshot tree after each call against the project's files
// as they were on disk, and the payload texts the terminal must show.
// Agent-neutral.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {decodeBody, payloadText} = require('./frame.js');
const {baseName, expectedSnapshot, sessionEntries} = require('./snapshots.js');

const describeRecord = (r) => `${r.id} ${r.event && r.event.hook_event_name} ${r.event && r.event.tool_name || ''}`;

// Every call ran `quarvo-hook COMMAND` on JSON and exited 0 with nothing on
// standard output (agents read it as an answer, or put it into the model's
// context or the chat) or standard error.
function checkCalls(s, command) {
  assert.ok(s.records.length > 0, 'the hook ran');
  for (const r of s.records) {
    const what = describeRecord(r);
    assert.deepEqual(r.argv, [command], what);
    assert.ok(r.event, `${what}: the agent sent JSON`);
    assert.equal(r.status, 0, what);
    assert.equal(r.stdout, '', what);
    assert.equal(r.stderr, '', what);
  }
}

// The session's folder after every call of the walk `expected` (expect.js)
// holds snapshots (32 hex digits) only of files edited (or about to be) since
// the prompt, each with the file's content from before its first edit since
// then, a finished edit's snapshot among them, and besides them only the
// pending copy (".NAME.pending") of each edit under way; a prompt and the end
// of the session clear it; no other session's folder appears. Options:
// `exact`, the folder holds exactly the snapshots of the files edited since
// the prompt (for an agent whose edits leave nothing pending); `mode`, each
// snapshot's permission bits; `subagents`, only the session's own prompt and
// end clear the folder (a subagent's edits go to the session it works for).
function checkSnapshots(s, expected, {exact = false, mode = null, subagents = false} = {}) {
  const session = s.records[0].event.session_id;
  for (const {record: r, payloads, snapshots, pending} of expected) {
    const what = describeRecord(r);
    const entries = sessionEntries(r.base, session);
    if (exact) {
      assert.deepEqual(entries, [...snapshots.keys()].map(baseName).sort(), `${what}: the session's snapshots`);
      for (const [file, previous] of snapshots) {
        assert.equal(fs.readFileSync(path.join(r.base, session, baseName(file))).toString('latin1'),
            expectedSnapshot(previous).toString('latin1'), `${what}: ${file}`);
      }
    } else {
      const byName = new Map([...snapshots.keys()].map((file) => [baseName(file), file]));
      const pendingNames = new Set([...pending].map((file) => `.${baseName(file)}.pending`));
      for (const name of entries) {
        if (pendingNames.has(name)) continue;
        assert.match(name, /^[0-9a-f]{32}$/, `${what}: ${name} in the session's folder`);
        assert.ok(byName.has(name), `${what}: snapshot ${name} of no file edited since the prompt`);
        const snap = path.join(r.base, session, name);
        assert.equal(fs.readFileSync(snap).toString('latin1'),
            expectedSnapshot(snapshots.get(byName.get(name))).toString('latin1'), `${what}: ${byName.get(name)}`);
        if (mode !== null) assert.equal(fs.statSync(snap).mode & 0o777, mode, what);
      }
      for (const p of payloads) {
        if (p.e === 'edit') assert.ok(entries.includes(p.n), `${what}: the snapshot of ${p.f}`);
      }
      const name = r.event.hook_event_name;
      if (!(subagents && r.event.agent_id) && (name === 'UserPromptSubmit' || name === 'SessionEnd')) {
        assert.deepEqual(entries, [], `${what}: the session's folder is cleared`);
      }
    }
    if (r.base) assert.deepEqual(fs.readdirSync(r.base).filter((d) => d !== session), [], `${what}: other sessions' folders`);
  }
}

// The payload texts the session must show, in order.
const expectedTexts = (expected) => expected.flatMap((x) => x.payloads.map(payloadText));

// The payload texts of the sequences (bodies) found, each checked for form
// and its `h` against the link key.
const shownTexts = (bodies, key) => bodies.map((body) => decodeBody(body, key).payloadText);

// The checks that need no terminal, for the agent run as `command` whose
// walk `expectedSequences(records, app)` works out (its expect.js), the
// snapshots checked with `snapshotOptions` (checkSnapshots); returns the walk.
function checkSession(s, command, expectedSequences, snapshotOptions) {
  checkCalls(s, command);
  const expected = expectedSequences(s.records, s.app);
  checkSnapshots(s, expected, snapshotOptions);
  return expected;
}

module.exports = {checkCalls, checkSession, checkSnapshots, describeRecord, expectedTexts, shownTexts};
