'use strict';
// The checks of one recorded Copilot CLI session (session.js): every hook
// call quiet and successful, the snapshot tree after each call against the
// project's files as they were on disk, and the sequences the session must
// put on the terminal, worked out by expect.js.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {decodeBody, payloadText} = require('../lib/frame.js');
const {baseName, expectedSnapshot, sessionEntries} = require('../lib/snapshots.js');
const {expectedSequences} = require('./expect.js');

const describeRecord = (r) => `${r.id} ${r.event && r.event.hook_event_name} ${r.event && r.event.tool_name || ''}`;

// Checks that every call ran `quarvo-hook copilot` on JSON and that the hook
// exited 0 with nothing on standard output (Copilot CLI reads it as an
// answer) or standard error.
function checkCalls(s) {
  assert.ok(s.records.length > 0, 'the hook ran');
  for (const r of s.records) {
    const what = describeRecord(r);
    assert.deepEqual(r.argv, ['copilot'], what);
    assert.ok(r.event, `${what}: the agent sent JSON`);
    assert.equal(r.status, 0, what);
    assert.equal(r.stdout, '', what);
    assert.equal(r.stderr, '', what);
  }
}

// Checks the snapshot tree after every call: the session's folder holds
// snapshots (32 hex digits) only of files edited (or about to be) since the
// last prompt, each with the file's content from before its first edit since
// then, a finished edit's snapshot is there, and besides them only the
// pending copy (".NAME.pending") of each file whose edit is under way; a
// prompt and the end of the session remove the folder; no other session's
// folder appears (a subagent's edits go to the session it works for).
function checkSnapshots(s, expected) {
  const session = s.records[0].event.session_id;
  for (const {record: r, payloads, snapshots, pending} of expected) {
    const what = describeRecord(r);
    const byName = new Map([...snapshots.keys()].map((file) => [baseName(file), file]));
    const pendingNames = new Set([...pending].map((file) => `.${baseName(file)}.pending`));
    const entries = sessionEntries(r.base, session);
    for (const name of entries) {
      if (pendingNames.has(name)) continue;
      assert.match(name, /^[0-9a-f]{32}$/, `${what}: ${name} in the session's folder`);
      assert.ok(byName.has(name), `${what}: snapshot ${name} of no file edited since the prompt`);
      const snap = path.join(r.base, session, name);
      assert.equal(fs.readFileSync(snap).toString('latin1'),
          expectedSnapshot(snapshots.get(byName.get(name))).toString('latin1'), `${what}: ${byName.get(name)}`);
      assert.equal(fs.statSync(snap).mode & 0o777, 0o600, what);
    }
    for (const p of payloads) {
      if (p.e === 'edit') assert.ok(entries.includes(p.n), `${what}: the snapshot of ${p.f}`);
    }
    const name = r.event.hook_event_name;
    if (!r.event.agent_id && (name === 'UserPromptSubmit' || name === 'SessionEnd')) {
      assert.deepEqual(entries, [], `${what}: the session's folder is cleared`);
    }
    if (r.base) assert.deepEqual(fs.readdirSync(r.base).filter((d) => d !== session), [], `${what}: other sessions' folders`);
  }
}

// The payload texts the session must show, in order.
function expectedTexts(expected) {
  return expected.flatMap((x) => x.payloads.map(payloadText));
}

// The payload texts of the sequences (bodies) found, each checked for form
// and its `h` against the link key.
function shownTexts(bodies, key) {
  return bodies.map((body) => decodeBody(body, key).payloadText);
}

// Runs the checks that do not depend on a terminal and returns the expected
// walk of the session for the rest.
function checkSession(s) {
  checkCalls(s);
  const expected = expectedSequences(s.records, s.app);
  checkSnapshots(s, expected);
  return expected;
}

module.exports = {checkSession, expectedTexts, shownTexts, describeRecord};
