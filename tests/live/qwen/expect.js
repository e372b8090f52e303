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
const {editPayload, walkRecords} = require('../lib/file-walk.js');

const EVENT_CODES = {SessionStart: 'open', UserPromptSubmit: 'start', Stop: 'stop', SubagentStop: 'substop', SessionEnd: 'close'};
const FILE_TOOLS = ['write_file', 'edit'];

// Whether a UserPromptSubmit stands for a prompt.
const isPrompt = (ev) => (typeof ev.prompt === 'string' && ev.prompt !== '') || 'submitted_prompt' in ev;

// Walks the records of one session in order. Returns, for each record, the
// payloads it must give and `snapshots`: each file edited since the prompt
// with its content before the first edit (null: not there).
function expectedSequences(records, app) {
  return walkRecords(records, app, (record, files) => {
    const ev = record.event;
    const name = ev.hook_event_name;
    const p = {v: 1, s: ev.session_id, c: ev.cwd};
    const file = ev.tool_input && ev.tool_input.file_path;
    // A further model request of the turn.
    if (name === 'UserPromptSubmit' && !isPrompt(ev)) return [];
    if (name in EVENT_CODES) {
      if (name === 'UserPromptSubmit' || name === 'SessionEnd') files.clear();
      const tasks = (ev.background_tasks || []).filter((t) => t && t.status === 'running').length;
      return [{...p, e: EVENT_CODES[name], b: name === 'Stop' ? tasks : undefined}];
    }
    if (!FILE_TOOLS.includes(ev.tool_name) || typeof file !== 'string') return [];
    if (name === 'PreToolUse') {
      files.pre(record, file, {snapshot: false});
      return [{...p, e: 'pre', f: file}];
    }
    if (name !== 'PostToolUse') return [];
    const {previous, now} = files.post(record, file);
    files.keep(file, previous);
    const k = ev.tool_name === 'write_file' ? (previous === null ? 'create' : 'update') : undefined;
    return [editPayload(p, file, k, previous, now)];
  }, {pending: false});
}

module.exports = {expectedSequences, isPrompt};
