'use strict';
// What `quarvo-hook cline` must put on the terminal for the events that Cline
// CLI sent in one session, worked out from the events and from the project's
// files on disk as record-hook.sh copied them before each call (no code of
// the program is used). Cline's editor gives neither a file's previous
// content nor its changed lines, so the previous content is the file as it
// was at PreToolUse, `r` comes from a line diff of that and the file at
// PostToolUse, and `k` from whether the file was there for a call without
// old_text and insert_line; a PostToolUse whose tool_result.output.success is
// false shows nothing and drops the pending copy.
const fs = require('node:fs');
const path = require('node:path');
const {diffRanges} = require('../lib/ranges.js');
const {baseName} = require('../lib/snapshots.js');

const EVENT_CODES = {agent_start: 'start', agent_end: 'stop', session_shutdown: 'stop'};

function contentIn(record, app, file) {
  const copy = path.join(record.work, path.relative(app, file));
  return fs.existsSync(copy) ? fs.readFileSync(copy) : null;
}

// Walks the records of one session in order. Returns, for each record, the
// payloads it must give, and the session's snapshot folder after it:
// `snapshots` maps each file with a PreToolUse since the prompt to its content
// before the first one (null: not there), `pending` the files read and not
// yet measured.
function expectedSequences(records, app) {
  const out = [];
  const before = new Map();
  let first = new Map();
  const pending = new Set();
  for (const record of records) {
    const ev = record.event;
    const p = {v: 1, s: ev.taskId, c: ev.workspaceInfo.rootPath};
    const payloads = [];
    const tool = ev.tool_call || ev.tool_result;
    if (ev.hookName in EVENT_CODES) {
      if (ev.hookName === 'agent_start') {
        first = new Map();
        pending.clear();
      }
      payloads.push({...p, e: EVENT_CODES[ev.hookName], b: ev.hookName === 'agent_start' ? undefined : 0});
    } else if (tool && tool.name === 'editor') {
      const file = tool.input.path;
      const whole = !('old_text' in tool.input) && !('insert_line' in tool.input);
      if (ev.hookName === 'tool_call') {
        const content = contentIn(record, app, file);
        before.set(file, content);
        if (!first.has(file)) first.set(file, content);
        pending.add(file);
        payloads.push({...p, e: 'pre', f: file});
      } else {
        pending.delete(file);
        if (tool.output.success !== false) {
          const previous = before.get(file);
          const now = contentIn(record, app, file);
          if (previous === undefined || now === null) throw new Error(`${record.id}: no content for ${file}`);
          const k = whole ? (previous === null ? 'create' : 'update') : undefined;
          const r = diffRanges(previous === null ? '' : previous.toString('utf8'), now.toString('utf8'));
          payloads.push({...p, e: 'edit', f: file, k, n: baseName(file), r});
        }
      }
    }
    out.push({record, payloads, snapshots: new Map(first), pending: new Set(pending)});
  }
  return out;
}

module.exports = {expectedSequences};
