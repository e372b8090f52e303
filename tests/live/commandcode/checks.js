'use strict';
// The checks of one recorded Command Code session (session.js): those of
// every agent (../lib/checks.js) but the snapshot folder's, which is
// Command Code's own: after every call it holds exactly the snapshots of the
// files edited in the turn (each with the file's content before the turn's
// first edit of it), the pending copy of each edit under way, and, once the
// turn has ended, the mark ".ended"; no other session's folder appears.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const shared = require('../lib/checks.js');
const {baseName, expectedSnapshot, sessionEntries} = require('../lib/snapshots.js');
const {expectedSequences} = require('./expect.js');

function checkTurnSnapshots(s, expected) {
  const session = s.records[0].event.session_id;
  for (const {record: r, snapshots, pending, ended} of expected) {
    const what = shared.describeRecord(r);
    const want = [...snapshots.keys()].map(baseName)
        .concat([...pending].map((f) => `.${baseName(f)}.pending`), ended ? ['.ended'] : []).sort();
    assert.deepEqual(sessionEntries(r.base, session), want, `${what}: the session's folder`);
    for (const [file, previous] of snapshots) {
      assert.equal(fs.readFileSync(path.join(r.base, session, baseName(file))).toString('latin1'),
          expectedSnapshot(previous).toString('latin1'), `${what}: ${file}`);
    }
    if (r.base) assert.deepEqual(fs.readdirSync(r.base).filter((d) => d !== session), [], `${what}: other sessions' folders`);
  }
}

function checkSession(s) {
  shared.checkCalls(s, 'commandcode');
  const expected = expectedSequences(s.records, s.app);
  checkTurnSnapshots(s, expected);
  return expected;
}

module.exports = {checkSession, expectedTexts: shared.expectedTexts, shownTexts: shared.shownTexts};
