'use strict';
// What `quarvo-hook pi` (and `quarvo-hook omp`, the same extension inside
// oh-my-pi) must put on the terminal for each call the extension made, worked
// out from the recorded calls and from the project's files as record-hook.sh
// copied them before each call (no code of the program is used). pi reports neither a file's previous content nor a unified diff, so
// the previous content is the file at tool_call, `r` comes from a line diff
// of that and the file at tool_result, and `k` (for `write`, which gives the
// file whole) from whether the file was there.
const fs = require('node:fs');
const path = require('node:path');
const {baseName} = require('../lib/snapshots.js');
const {diffRanges} = require('../lib/ranges.js');

// A file's bytes in a record's copy of the project, or null when it was not there.
function contentIn(record, app, file) {
  const copy = path.join(record.work, path.relative(app, file));
  return fs.existsSync(copy) ? fs.readFileSync(copy) : null;
}

// The files a tool call names.
const filesOf = (ev) => (Array.isArray(ev.paths) ? ev.paths : [ev.path]);

// Walks the records in order. Returns, for each, the payloads it must give
// and the session's snapshot folder after it: `snapshots` maps each file with
// a tool_call since the prompt to its content before the first one (null: it
// was not there), `pending` holds the files whose edit is under way. A reload
// (session_shutdown and session_start with reason "reload") keeps the session
// as it is and shows nothing.
function expectedSequences(records, app) {
  const out = [];
  const before = new Map(); // file -> content at its latest tool_call
  let first = new Map();
  const pending = new Set();
  for (const record of records) {
    const ev = record.event;
    const p = {v: 1, s: ev.sessionId, c: ev.cwd};
    const payloads = [];
    const reload = ev.reason === 'reload';
    switch (ev.event) {
      case 'session_start':
        if (!reload) payloads.push({...p, e: 'open'});
        break;
      case 'before_agent_start':
        first = new Map();
        pending.clear();
        payloads.push({...p, e: 'start'});
        break;
      case 'tool_call':
        // An edit of several files (oh-my-pi's hashline patch) names them in
        // `paths`: one payload each, in that order.
        for (const file of filesOf(ev)) {
          const content = contentIn(record, app, file);
          before.set(file, content);
          if (!first.has(file)) first.set(file, content);
          pending.add(file);
          payloads.push({...p, e: 'pre', f: file});
        }
        break;
      case 'tool_result':
        for (const file of filesOf(ev)) {
          pending.delete(file);
          if (ev.isError) continue;
          const previous = before.get(file);
          const now = contentIn(record, app, file);
          if (previous === undefined || now === null) throw new Error(`${record.id}: no content for ${file}`);
          const k = ev.toolName === 'write' ? (previous === null ? 'create' : 'update') : undefined;
          payloads.push({
            ...p, e: 'edit', f: file, k, n: baseName(file),
            r: diffRanges(previous === null ? '' : previous.toString('utf8'), now.toString('utf8')),
          });
        }
        break;
      case 'agent_end':
        payloads.push({...p, e: 'stop', b: 0});
        break;
      case 'session_shutdown':
        if (reload) break;
        first = new Map();
        pending.clear();
        payloads.push({...p, e: 'close'});
        break;
      default:
        break;
    }
    out.push({record, payloads, snapshots: new Map(first), pending: new Set(pending)});
  }
  return out;
}

module.exports = {expectedSequences, contentIn, filesOf};
