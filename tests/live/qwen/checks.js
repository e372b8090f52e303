'use strict';
// The checks of one recorded Qwen Code session (session.js): every hook call
// quiet and successful, the snapshot tree after each call against the
// project's files as they were on disk, and the sequences the session must
// put on the terminal, worked out by expect.js.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {decodeBody, payloadText} = require('../lib/frame.js');
const {baseName, expectedSnapshot, sessionEntries} = require('../lib/snapshots.js');
const {expectedSequences} = require('./expect.js');

const describeRecord = (r) => `${r.id} ${r.event && r.event.hook_event_name} ${r.event && r.event.tool_name || ''}`;

// Every call ran `quarvo-hook qwen` on JSON and exited 0 with nothing on
// standard output or standard error.
function checkCalls(s) {
  assert.ok(s.records.length > 0, 'the hook ran');
  for (const r of s.records) {
    const what = describeRecord(r);
    assert.deepEqual(r.argv, ['qwen'], what);
    assert.ok(r.event, `${what}: the agent sent JSON`);
    assert.equal(r.status, 0, what);
    assert.equal(r.stdout, '', what);
    assert.equal(r.stderr, '', what);
  }
}

// The session's folder after every call holds exactly the snapshots of the
// files edited since the prompt, each with the file's real content from
// before its first edit since then (a further model request's
// UserPromptSubmit keeps them); a prompt and the end clear it.
function checkSnapshots(s, expected) {
  const session = s.records[0].event.session_id;
  for (const {record: r, snapshots} of expected) {
    const what = describeRecord(r);
    const entries = sessionEntries(r.base, session);
    assert.deepEqual(entries, [...snapshots.keys()].map(baseName).sort(), `${what}: the session's snapshots`);
    for (const [file, previous] of snapshots) {
      assert.equal(fs.readFileSync(path.join(r.base, session, baseName(file))).toString('latin1'),
          expectedSnapshot(previous).toString('latin1'), `${what}: ${file}`);
    }
    if (r.base) assert.deepEqual(fs.readdirSync(r.base).filter((d) => d !== session), [], `${what}: other sessions' folders`);
  }
}

const expectedTexts = (expected) => expected.flatMap((x) => x.payloads.map(payloadText));
const shownTexts = (bodies, key) => bodies.map((body) => decodeBody(body, key).payloadText);

function checkSession(s) {
  checkCalls(s);
  const expected = expectedSequences(s.records, s.app);
  checkSnapshots(s, expected);
  return expected;
}

module.exports = {checkSession, expectedTexts, shownTexts, describeRecord};
