'use strict';
// The snapshot tree under $HOME/.quarvo/base, read from outside. Agent-neutral.
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

// Snapshot name of a file path: SHA-256 of its bytes, first 16 bytes in hex.
function baseName(filePath) {
  return crypto.createHash('sha256').update(filePath, 'utf8').digest().subarray(0, 16).toString('hex');
}

// The bytes a snapshot file must hold for a previous content: a Buffer, or
// null when the file did not exist.
function expectedSnapshot(previous) {
  if (previous === null) return Buffer.from('QUARVO-BASE 1 absent\n');
  return Buffer.concat([Buffer.from('QUARVO-BASE 1 content\n'), previous]);
}

// Entries of one session folder in a copy of the base folder, as a sorted
// list of names ([] when the session folder is missing).
function sessionEntries(baseDir, session) {
  const dir = baseDir && path.join(baseDir, session);
  if (!dir || !fs.existsSync(dir)) return [];
  return fs.readdirSync(dir).sort();
}

module.exports = {baseName, expectedSnapshot, sessionEntries};
