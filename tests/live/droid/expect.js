'use strict';
// What `quarvo-hook droid` must put on the terminal for the events that Droid
// sent in one session, worked out from the events and from the project's
// files on disk as record-hook.sh copied them before each call (no code of
// the program is used). Droid reports neither a file's previous content nor
// whether it was there, so the previous content is the file as it was at the
// PreToolUse call, `r` comes from a line diff of that and the file at the
// PostToolUse call, and `k` (for Create, which gives the file whole) from
// whether it was there. A failed edit gets PreToolUse alone.
const {editPayload, walkRecords} = require('../lib/file-walk.js');

const EVENT_CODES = {SessionStart: 'open', UserPromptSubmit: 'start', Stop: 'stop', SubagentStop: 'substop', SessionEnd: 'close'};
const FILE_TOOLS = ['Create', 'Edit'];

// Walks the records of one session in order. Returns, for each record, the
// payloads it must give and the state of the session's snapshot folder after
// it: `snapshots` maps each file with a PreToolUse since the prompt to its
// content before the first one (null: not there), `pending` the files whose
// PreToolUse has no PostToolUse yet (a failed edit's stays until the prompt).
function expectedSequences(records, app) {
  return walkRecords(records, app, (record, files) => {
    const ev = record.event;
    const name = ev.hook_event_name;
    const p = {v: 1, s: ev.session_id, c: ev.cwd};
    const file = ev.tool_input && ev.tool_input.file_path;
    if (name in EVENT_CODES) {
      if (name === 'UserPromptSubmit' || name === 'SessionEnd') files.clear();
      return [{...p, e: EVENT_CODES[name], b: name === 'Stop' ? 0 : undefined}];
    }
    if (!FILE_TOOLS.includes(ev.tool_name) || typeof file !== 'string') return [];
    if (name === 'PreToolUse') {
      files.pre(record, file);
      return [{...p, e: 'pre', f: file}];
    }
    if (name !== 'PostToolUse') return [];
    const {previous, now} = files.post(record, file);
    const k = ev.tool_name === 'Create' ? (previous === null ? 'create' : 'update') : undefined;
    return [editPayload(p, file, k, previous, now)];
  });
}

module.exports = {expectedSequences, EVENT_CODES, FILE_TOOLS};
