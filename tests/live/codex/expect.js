'use strict';
// What `quarvo-hook codex` must put on the terminal for the events that Codex
// CLI sent in one session, worked out from the events and from the project's
// files on disk as record-hook.sh copied them before each call (no code of
// the program is used). Codex reports neither a file's previous content nor
// a diff, so the previous content is the file as it was at apply_patch's
// PreToolUse, `r` comes from a line diff of that and the file at its
// PostToolUse, and `k` from whether the file was there: `create` or `update`
// for a file given whole (added, or a move's new name), `delete` for one gone.
const path = require('node:path');
const {editPayload, walkRecords} = require('../lib/file-walk.js');

const EVENT_CODES = {SessionStart: 'open', UserPromptSubmit: 'start', Stop: 'stop', SessionEnd: 'close'};

// The files an apply_patch event names, in order and each once, absolute
// against the event's cwd, as {file, whole}.
function patchFiles(ev) {
  const patch = ev.tool_input && typeof ev.tool_input.command === 'string' ? ev.tool_input.command : '';
  const out = [];
  for (const m of patch.matchAll(/^\*\*\* (Add File|Update File|Delete File|Move to): (.+)$/gm)) {
    const file = path.resolve(ev.cwd, m[2]);
    const whole = m[1] === 'Add File' || m[1] === 'Move to';
    const seen = out.find((f) => f.file === file);
    if (seen) seen.whole = seen.whole || whole;
    else out.push({file, whole});
  }
  return out;
}

// Walks the records of one session in order. Returns, for each record, the
// payloads it must give, and the state of the session's snapshot folder
// after it: `snapshots` maps each file with a PreToolUse since the prompt to
// its content before the first one (Buffer, or null for a file that was not
// there), `pending` holds the files read at a PreToolUse and not yet
// measured (a failed patch's stay until the prompt).
function expectedSequences(records, app) {
  return walkRecords(records, app, (record, files) => {
    const ev = record.event;
    const name = ev.hook_event_name;
    const p = {v: 1, s: ev.session_id, c: ev.cwd};
    if (name in EVENT_CODES) {
      if (name === 'UserPromptSubmit' || name === 'SessionEnd') files.clear();
      return [{...p, e: EVENT_CODES[name], b: name === 'Stop' ? 0 : undefined}];
    }
    if (ev.tool_name !== 'apply_patch' || (name !== 'PreToolUse' && name !== 'PostToolUse')) return [];
    return patchFiles(ev).map(({file, whole}) => {
      if (name === 'PreToolUse') {
        files.pre(record, file);
        return {...p, e: 'pre', f: file};
      }
      const {previous, now} = files.post(record, file, {gone: true});
      let k;
      if (whole) k = previous === null ? 'create' : 'update';
      if (previous !== null && now === null) k = 'delete';
      return editPayload(p, file, k, previous, now);
    });
  });
}

module.exports = {expectedSequences, patchFiles};
