'use strict';
// What `quarvo-hook copilot` must put on the terminal for the events that
// Copilot CLI sent in one session, worked out from the events and from the
// project's files on disk as record-hook.sh copied them before each call (no
// code of the program is used). Copilot CLI reports neither a file's previous
// content nor a diff, so the previous content is the file as it was at the
// PreToolUse call, and `r` comes from a line diff of that and the file at the
// PostToolUse call.
const fs = require('node:fs');
const path = require('node:path');
const {baseName} = require('../lib/snapshots.js');
const {diffRanges} = require('../lib/ranges.js');

const EVENT_CODES = {SessionStart: 'open', UserPromptSubmit: 'start', Stop: 'stop', SessionEnd: 'close'};
const FILE_TOOLS = ['Write', 'Edit'];

// The files a patch (apply_patch's text) names, in order, as
// {file, kind: 'create'|'update'|'delete'}.
function patchFiles(patch) {
  const out = [];
  const kinds = {Add: 'create', Update: 'update', Delete: 'delete'};
  for (const m of patch.matchAll(/^\*\*\* (Add|Update|Delete) File: (.+)$/gm)) out.push({file: m[2], kind: kinds[m[1]]});
  return out;
}

// The files a file tool's event names: Write creates one, Edit updates one or
// carries a patch naming several.
function filesOf(event) {
  const input = event.tool_input;
  if (typeof input === 'string') return patchFiles(input);
  if (!input || typeof input.path !== 'string') return [];
  return [{file: input.path, kind: event.tool_name === 'Write' ? 'create' : 'update'}];
}

// A file's bytes in a record's copy of the project (`app` is the project's
// real path), or null when it was not there.
function contentIn(record, app, file) {
  const copy = path.join(record.work, path.relative(app, file));
  return fs.existsSync(copy) ? fs.readFileSync(copy) : null;
}

const isFileTool = (ev) => FILE_TOOLS.includes(ev.tool_name);

// Walks the records of one session in order. Returns, for each record, the
// payloads it must give ({payload, record, file, previous}) where `previous`
// is the previous content a finished edit's snapshot must hold (Buffer, or
// null for a file that was not there), and the first-edit previous contents
// that every snapshot in the session's folder must hold at that record
// (a Map from file to Buffer or null).
function expectedSequences(records, app) {
  const out = [];
  let before = new Map(); // file -> content at its latest PreToolUse
  let first = new Map(); // file -> content before its first edit since the prompt
  for (const record of records) {
    const ev = record.event;
    const name = ev.hook_event_name;
    if (name === 'UserPromptSubmit' || name === 'SessionEnd') first = new Map();
    const p = {v: 1, s: ev.session_id, c: ev.cwd};
    const payloads = [];
    if (name in EVENT_CODES) {
      payloads.push({...p, e: EVENT_CODES[name], b: name === 'Stop' ? 0 : undefined});
    } else if ((name === 'PreToolUse' || name === 'PostToolUse') && isFileTool(ev)) {
      for (const {file, kind} of filesOf(ev)) {
        if (kind === 'delete') continue;
        if (name === 'PreToolUse') {
          const content = contentIn(record, app, file);
          before.set(file, content);
          if (!first.has(file)) first.set(file, content);
          payloads.push({...p, e: 'pre', f: file});
        } else {
          const previous = before.get(file);
          const now = contentIn(record, app, file);
          if (previous === undefined || now === null) throw new Error(`${record.id}: no content for ${file}`);
          if ((previous === null) !== (kind === 'create')) throw new Error(`${record.id}: ${file} ${kind} but it was ${previous ? '' : 'not '}there`);
          payloads.push({
            ...p, e: 'edit', f: file, k: kind, n: baseName(file),
            r: diffRanges(previous === null ? '' : previous.toString('utf8'), now.toString('utf8')),
          });
        }
      }
    }
    out.push({record, payloads, snapshots: new Map(first)});
  }
  return out;
}

module.exports = {expectedSequences, patchFiles, EVENT_CODES, FILE_TOOLS};
