'use strict';
// What an agent's walk of its recorded session (its expect.js) keeps track of
// whatever the agent, for an agent that reports neither a file's previous
// content nor a diff: the file as record-hook.sh copied it at each call, the
// content at its latest PreToolUse, the content before its first one since
// the prompt (the snapshot the session's folder must hold) and the files
// whose edit is under way. Agent-neutral.
const fs = require('node:fs');
const path = require('node:path');
const {baseName} = require('./snapshots.js');
const {diffRanges} = require('./ranges.js');

// A file's bytes in a record's copy of the project (`app` is the project's
// real path), or null when it was not there.
function contentIn(record, app, file) {
  const copy = path.join(record.work, path.relative(app, file));
  return fs.existsSync(copy) ? fs.readFileSync(copy) : null;
}

// The edit payload of `file` on the common members `p`: its kind `k` (or
// undefined), its snapshot's name, and `r` the line diff of `previous` and
// `now` (Buffers, or null for no file).
const editPayload = (p, file, k, previous, now) => ({
  ...p, e: 'edit', f: file, k, n: baseName(file),
  r: diffRanges(previous === null ? '' : previous.toString('utf8'), now === null ? '' : now.toString('utf8')),
});

// The files of one session of the project `app`, call by call.
class FileWalk {
  constructor(app) {
    this.app = app;
    this.before = new Map(); // file -> its content at its latest PreToolUse
    this.first = new Map(); // file -> its content before its first edit since the prompt
    this.pending = new Set();
  }

  // A prompt or the end of the session: the snapshots and edits under way gone.
  clear() {
    this.first = new Map();
    this.pending.clear();
  }

  // The PreToolUse of `file` at `record`: its content noted, and kept as the
  // snapshot's unless `snapshot` is false or one is kept already; the file's
  // edit under way. Returns the content.
  pre(record, file, {snapshot = true} = {}) {
    const content = contentIn(record, this.app, file);
    this.before.set(file, content);
    if (snapshot && !this.first.has(file)) this.first.set(file, content);
    this.pending.add(file);
    return content;
  }

  // The PostToolUse of `file` at `record`: the file's edit done. Returns
  // {previous, now}, its content at its PreToolUse and now. Throws when it
  // had no PreToolUse, or (unless `gone`, a file the tool may remove) when
  // it is not there now.
  post(record, file, {gone = false} = {}) {
    const previous = this.before.get(file);
    const now = contentIn(record, this.app, file);
    if (previous === undefined) throw new Error(`${record.id}: no PreToolUse for ${file}`);
    if (now === null && !gone) throw new Error(`${record.id}: no content for ${file}`);
    this.pending.delete(file);
    return {previous, now};
  }

  // `file`'s edit ended without a change (a failed tool call).
  failed(file) {
    this.pending.delete(file);
  }

  // `content` kept as `file`'s snapshot unless one is kept already.
  keep(file, content) {
    if (!this.first.has(file)) this.first.set(file, content);
  }

  // The session's snapshot folder as it must be now: {snapshots, pending}.
  state() {
    return {snapshots: new Map(this.first), pending: new Set(this.pending)};
  }
}

// Walks the records of one session of the project `app` in order: for each,
// the payloads `payloadsOf(record, files)` gives (`files` the session's
// FileWalk, which it updates) and the session's folder after it, as
// {record, payloads, snapshots, pending} (without `pending` when `pending` is
// false, for an agent whose edits leave nothing pending).
function walkRecords(records, app, payloadsOf, {pending = true} = {}) {
  const files = new FileWalk(app);
  return records.map((record) => {
    const payloads = payloadsOf(record, files);
    const state = files.state();
    return pending ? {record, payloads, ...state} : {record, payloads, snapshots: state.snapshots};
  });
}

module.exports = {contentIn, editPayload, walkRecords, FileWalk};
