'use strict';
// What `quarvo-hook letta` must put on the terminal for the events that Letta
// Code sent in one session, worked out from the events and from the project's
// files on disk as record-hook.sh copied them before each call (no code of
// the program is used). Letta reports neither a file's previous content nor
// whether it was there, so the previous content is the file as it was at the
// PreToolUse call, `r` comes from a line diff of that and the file at the
// PostToolUse call, and `k` (for Write, which gives the file whole) from
// whether it was there. A failed edit's PostToolUse (tool_result.status
// "error") shows nothing and drops its pending copy. Stop names no session:
// it shows the session's, the agent's id of the events before it.
const fs = require('node:fs');
const path = require('node:path');
const {baseName} = require('../lib/snapshots.js');
const {diffRanges} = require('../lib/ranges.js');

const EVENT_CODES = {SessionStart: 'open', UserPromptSubmit: 'start', Stop: 'stop', SessionEnd: 'close'};
const FILE_TOOLS = ['Write', 'Edit', 'MultiEdit'];

function contentIn(record, app, file) {
  const copy = path.join(record.work, path.relative(app, file));
  return fs.existsSync(copy) ? fs.readFileSync(copy) : null;
}

// Walks the records of one session in order (as expectedSequences of the
// other measured agents): for each record the payloads it must give and the
// session's snapshots and pending copies after it.
function expectedSequences(records, app) {
  const out = [];
  const before = new Map();
  let first = new Map();
  const pending = new Set();
  let session;
  for (const record of records) {
    const ev = record.event;
    const name = ev.event_type;
    if (ev.agent_id) session = ev.agent_id;
    const p = {v: 1, s: session, c: ev.working_directory};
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
        pending.delete(file);
        if (!(ev.tool_result && ev.tool_result.status === 'error')) {
          const previous = before.get(file);
          const now = contentIn(record, app, file);
          if (previous === undefined || now === null) throw new Error(`${record.id}: no content for ${file}`);
          const k = ev.tool_name === 'Write' ? (previous === null ? 'create' : 'update') : undefined;
          payloads.push({
            ...p, e: 'edit', f: file, k, n: baseName(file),
            r: diffRanges(previous === null ? '' : previous.toString('utf8'), now.toString('utf8')),
          });
        }
      }
    }
    out.push({record, payloads, snapshots: new Map(first), pending: new Set(pending)});
  }
  return out;
}

module.exports = {expectedSequences};
