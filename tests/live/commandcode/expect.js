'use strict';
// What `quarvo-hook commandcode` must put on the terminal for the events that
// Command Code sent in one session, and what the session's snapshot folder
// must hold after each, worked out from the events and from the project's
// files on disk as record-hook.sh copied them before each call (no code of
// the program is used). Command Code has no prompt event: a turn begins at
// the first tool event (of any tool) after SessionStart or a Stop, which
// shows "start" before its own payload and clears the last turn's snapshots;
// a Stop ends the turn, marking the folder (".ended"), whose snapshots stay
// until the next turn begins. write_file and edit_file are measured: the
// previous content is the file as it was at PreToolUse, `r` comes from a line
// diff of that and the file at PostToolUse, and `k` (write_file) from whether
// it was there; a PostToolUse whose response is not the tool's word for a
// made edit shows nothing and drops the pending copy.
const fs = require('node:fs');
const path = require('node:path');
const {baseName} = require('../lib/snapshots.js');
const {diffRanges} = require('../lib/ranges.js');

const FILE_TOOLS = ['write_file', 'edit_file'];
const EDITED = ['File created successfully at: ', 'The file ', 'Edited '];

function contentIn(record, app, file) {
  const copy = path.join(record.work, path.relative(app, file));
  return fs.existsSync(copy) ? fs.readFileSync(copy) : null;
}

// Walks the records of one session in order. Returns, for each record, the
// payloads it must give, `snapshots` (each file edited in the turn with its
// content before the turn's first edit; null: not there), `pending` (the
// files whose edit is under way) and `ended` (the folder holds the mark).
function expectedSequences(records, app) {
  const out = [];
  const before = new Map();
  let first = new Map();
  const pending = new Set();
  let inTurn = false;
  let folder = false;
  let ended = false;
  for (const record of records) {
    const ev = record.event;
    const name = ev.hook_event_name;
    const p = {v: 1, s: ev.session_id, c: ev.cwd};
    const payloads = [];
    const file = ev.tool_input && ev.tool_input.file_path;
    if (name === 'SessionStart' || name === 'Stop') {
      inTurn = false;
      ended = folder;
      payloads.push({...p, e: name === 'Stop' ? 'stop' : 'open', b: name === 'Stop' ? 0 : undefined});
    } else if (name === 'PreToolUse' || name === 'PostToolUse') {
      if (!inTurn) {
        inTurn = true;
        folder = true;
        ended = false;
        first = new Map();
        pending.clear();
        payloads.push({...p, e: 'start'});
      }
      if (FILE_TOOLS.includes(ev.tool_name) && typeof file === 'string' && file.startsWith('/')) {
        if (name === 'PreToolUse') {
          const now = contentIn(record, app, file);
          before.set(file, now);
          if (!first.has(file)) first.set(file, now);
          pending.add(file);
          payloads.push({...p, e: 'pre', f: file});
        } else {
          pending.delete(file);
          const response = typeof ev.tool_response === 'string' ? ev.tool_response : '';
          if (EDITED.some((w) => response.startsWith(w))) {
            const previous = before.get(file);
            const now = contentIn(record, app, file);
            if (previous === undefined || now === null) throw new Error(`${record.id}: no content for ${file}`);
            const k = ev.tool_name === 'write_file' ? (previous === null ? 'create' : 'update') : undefined;
            payloads.push({
              ...p, e: 'edit', f: file, k, n: baseName(file),
              r: diffRanges(previous === null ? '' : previous.toString('utf8'), now.toString('utf8')),
            });
          }
        }
      }
    }
    out.push({record, payloads, snapshots: new Map(first), pending: new Set(pending), ended});
  }
  return out;
}

module.exports = {expectedSequences, EDITED};
