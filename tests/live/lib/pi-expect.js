'use strict';
// What `quarvo-hook pi` (and `quarvo-hook omp`, the same extension inside
// oh-my-pi) must put on the terminal for each call the extension made, worked
// out from the recorded calls and from the project's files as record-hook.sh
// copied them before each call (no code of the program is used). pi reports neither a file's previous content nor a unified diff, so
// the previous content is the file at tool_call, `r` comes from a line diff
// of that and the file at tool_result, and `k` (for `write`, which gives the
// file whole) from whether the file was there.
const {contentIn, editPayload, walkRecords} = require('../lib/file-walk.js');

// The files a tool call names.
const filesOf = (ev) => (Array.isArray(ev.paths) ? ev.paths : [ev.path]);

// Walks the records in order. Returns, for each, the payloads it must give
// and the session's snapshot folder after it: `snapshots` maps each file with
// a tool_call since the prompt to its content before the first one (null: it
// was not there), `pending` holds the files whose edit is under way. A reload
// (session_shutdown and session_start with reason "reload") keeps the session
// as it is and shows nothing.
function expectedSequences(records, app) {
  return walkRecords(records, app, (record, files) => {
    const ev = record.event;
    const p = {v: 1, s: ev.sessionId, c: ev.cwd};
    const reload = ev.reason === 'reload';
    switch (ev.event) {
      case 'session_start':
        return reload ? [] : [{...p, e: 'open'}];
      case 'before_agent_start':
        files.clear();
        return [{...p, e: 'start'}];
      case 'tool_call':
        // An edit of several files (oh-my-pi's hashline patch) names them in
        // `paths`: one payload each, in that order.
        return filesOf(ev).map((file) => {
          files.pre(record, file);
          return {...p, e: 'pre', f: file};
        });
      case 'tool_result': {
        if (ev.isError) {
          for (const file of filesOf(ev)) files.failed(file);
          return [];
        }
        return filesOf(ev).map((file) => {
          const {previous, now} = files.post(record, file);
          const k = ev.toolName === 'write' ? (previous === null ? 'create' : 'update') : undefined;
          return editPayload(p, file, k, previous, now);
        });
      }
      case 'agent_end':
        return [{...p, e: 'stop', b: 0}];
      case 'session_shutdown':
        if (reload) return [];
        files.clear();
        return [{...p, e: 'close'}];
      default:
        return [];
    }
  });
}

module.exports = {expectedSequences, contentIn, filesOf};
