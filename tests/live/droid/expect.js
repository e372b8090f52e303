'use strict';
// What `quarvo-hook droid` must put on the terminal for the events that Droid
// sent in one session, worked out from the events and from the project's
// files on disk as record-hook.sh copied them before each call (no code of
// the program is used). Droid reports neither a file's previous content nor
// whether it was there, so the previous content is the file as it was at the
// PreToolUse call, `r` comes from a line diff of that and the file at the
// PostToolUse call, and `k` (for Create, which gives the file whole) from
// whether it was there. A failed edit gets PreToolUse alone.
const fs = require('node:fs');
const path = require('node:path');
const {baseName} = require('../lib/snapshots.js');
const {diffRanges} = require('../lib/ranges.js');

const EVENT_CODES = {SessionStart: 'open', UserPromptSubmit: 'start', Stop: 'stop', SubagentStop: 'substop', SessionEnd: 'close'};
const FILE_TOOLS = ['Create', 'Edit'];

// A file's bytes in a record's copy of the project, or null when it was not there.
function contentIn(record, app, file) {
  const copy = path.join(record.work, path.relative(app, file));
  return fs.existsSync(copy) ? fs.readFileSync(copy) : null;
}

// Walks the records of one session in order. Returns, for each record, the
// payloads it must give and the state of the session's snapshot folder after
// it: `snapshots` maps each file with a PreToolUse since the prompt to its
// content before the first one (null: not there), `pending` the files whose
// PreToolUse has no PostToolUse yet (a failed edit's stays until the prompt).
function expectedSequences(records, app) {
  const out = [];
  const before = new Map();
  let first = new Map();
  const pending = new Set();
  for (const record of records) {
    const ev = record.event;
    const name = ev.hook_event_name;
    const p = {v: 1, s: ev.session_id, c: ev.cwd};
    const payloads = [];
    const file = ev.tool_input && ev.tool_input.file_path;
    if (name in EVENT_CODES) {
      if (name === 'UserPromptSubmit' || name === 'SessionEnd') {
        first = new Map();
        pending.clear();
      }
      payloads.push({...p, e: EVENT_CODES[name], b: name === 'Stop' ? 0 : undefined});
    } else if (FILE_TOOLS.includes(ev.tool_name) && typeof file === 'string') {
      if (name === 'PreToolUse') {
        const content = contentIn(record, app, file);
        before.set(file, content);
        if (!first.has(file)) first.set(file, content);
        pending.add(file);
        payloads.push({...p, e: 'pre', f: file});
      } else if (name === 'PostToolUse') {
        const previous = before.get(file);
        const now = contentIn(record, app, file);
        if (previous === undefined || now === null) throw new Error(`${record.id}: no content for ${file}`);
        pending.delete(file);
        const k = ev.tool_name === 'Create' ? (previous === null ? 'create' : 'update') : undefined;
        payloads.push({
          ...p, e: 'edit', f: file, k, n: baseName(file),
          r: diffRanges(previous === null ? '' : previous.toString('utf8'), now.toString('utf8')),
        });
      }
    }
    out.push({record, payloads, snapshots: new Map(first), pending: new Set(pending)});
  }
  return out;
}

module.exports = {expectedSequences, EVENT_CODES, FILE_TOOLS};
