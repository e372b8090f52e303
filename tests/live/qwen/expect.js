'use strict';
// What `quarvo-hook qwen` must put on the terminal for the events that Qwen
// Code sent in one session, and the snapshots it must keep, worked out from
// the events and from the project's files on disk as record-hook.sh copied
// them before each call (no code of the program is used): the previous
// content is the file as it was at the PreToolUse call, `r` comes from a line
// diff of that and the file at the PostToolUse call, and `k` (for write_file,
// which gives the file whole) from whether it was there. UserPromptSubmit
// without a prompt (before each further model request of a turn) and a failed
// edit (PostToolUseFailure) show nothing and change nothing.
const fs = require('node:fs');
const path = require('node:path');
const {baseName} = require('../lib/snapshots.js');
const {diffRanges} = require('../lib/ranges.js');

const EVENT_CODES = {SessionStart: 'open', UserPromptSubmit: 'start', Stop: 'stop', SubagentStop: 'substop', SessionEnd: 'close'};
const FILE_TOOLS = ['write_file', 'edit'];

function contentIn(record, app, file) {
  const copy = path.join(record.work, path.relative(app, file));
  return fs.existsSync(copy) ? fs.readFileSync(copy) : null;
}

// Whether a UserPromptSubmit stands for a prompt.
const isPrompt = (ev) => (typeof ev.prompt === 'string' && ev.prompt !== '') || 'submitted_prompt' in ev;

// Walks the records of one session in order. Returns, for each record, the
// payloads it must give and `snapshots`: each file edited since the prompt
// with its content before the first edit (null: not there).
function expectedSequences(records, app) {
  const out = [];
  const before = new Map();
  let first = new Map();
  for (const record of records) {
    const ev = record.event;
    const name = ev.hook_event_name;
    const p = {v: 1, s: ev.session_id, c: ev.cwd};
    const payloads = [];
    const file = ev.tool_input && ev.tool_input.file_path;
    if (name === 'UserPromptSubmit' && !isPrompt(ev)) {
      // a further model request of the turn
    } else if (name in EVENT_CODES) {
      if (name === 'UserPromptSubmit' || name === 'SessionEnd') first = new Map();
      const tasks = (ev.background_tasks || []).filter((t) => t && t.status === 'running').length;
      payloads.push({...p, e: EVENT_CODES[name], b: name === 'Stop' ? tasks : undefined});
    } else if (FILE_TOOLS.includes(ev.tool_name) && typeof file === 'string') {
      if (name === 'PreToolUse') {
        before.set(file, contentIn(record, app, file));
        payloads.push({...p, e: 'pre', f: file});
      } else if (name === 'PostToolUse') {
        const previous = before.get(file);
        const now = contentIn(record, app, file);
        if (previous === undefined || now === null) throw new Error(`${record.id}: no content for ${file}`);
        if (!first.has(file)) first.set(file, previous);
        const k = ev.tool_name === 'write_file' ? (previous === null ? 'create' : 'update') : undefined;
        payloads.push({
          ...p, e: 'edit', f: file, k, n: baseName(file),
          r: diffRanges(previous === null ? '' : previous.toString('utf8'), now.toString('utf8')),
        });
      }
    }
    out.push({record, payloads, snapshots: new Map(first)});
  }
  return out;
}

module.exports = {expectedSequences, isPrompt};
