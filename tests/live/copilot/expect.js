'use strict';
// What `quarvo-hook copilot` must put on the terminal for the events that
// Copilot CLI sent in one session, worked out from the events and from the
// project's files on disk as record-hook.sh copied them before each call (no
// code of the program is used). Copilot CLI reports neither a file's previous
// content nor a diff, so the previous content is the file as it was at the
// PreToolUse call, `r` comes from a line diff of that and the file at the
// PostToolUse call, and `k` (for a file given whole) from whether it was
// there.
const {editPayload, walkRecords} = require('../lib/file-walk.js');

const EVENT_CODES = {SessionStart: 'open', UserPromptSubmit: 'start', Stop: 'stop', SessionEnd: 'close'};
// The other events of the hooks block: PostToolUseFailure (nothing shown) and
// SubagentStop (`substop`).
const FILE_TOOLS = ['Write', 'Edit'];

// The files a patch (apply_patch's text) names, in order, as {file, kind}
// with kind 'add' (the file given whole), 'update' or 'delete'.
function patchFiles(patch) {
  const out = [];
  for (const m of patch.matchAll(/^\*\*\* (Add|Update|Delete) File: (.+)$/gm)) out.push({file: m[2], kind: m[1].toLowerCase()});
  return out;
}

// The files a file tool's event names: Write gives one whole, Edit changes
// one or carries a patch naming several.
function filesOf(event) {
  const input = event.tool_input;
  if (typeof input === 'string') return patchFiles(input);
  if (!input || typeof input.path !== 'string') return [];
  return [{file: input.path, kind: event.tool_name === 'Write' ? 'add' : 'update'}];
}

const isFileTool = (ev) => FILE_TOOLS.includes(ev.tool_name);

// Walks the records of one session in order. Returns, for each record, the
// payloads it must give, and the state of the session's snapshot folder
// after it: `snapshots` maps each file with a PreToolUse since the prompt to
// its content before the first one (Buffer, or null for a file that was not
// there), `pending` holds the files whose edit is under way (a PreToolUse not
// yet followed by its PostToolUse or PostToolUseFailure). A subagent's own
// events carry its id as their session: they count for the session it works
// for (parent_agent_id) with `a` its id, and its prompt and stop show
// nothing (its end is SubagentStop).
function expectedSequences(records, app) {
  return walkRecords(records, app, (record, files) => {
    const ev = record.event;
    const name = ev.hook_event_name;
    const sub = typeof ev.agent_id === 'string' && ev.agent_id !== '';
    const p = {v: 1, s: sub ? ev.parent_agent_id : ev.session_id, a: sub ? ev.agent_id : undefined, c: ev.cwd};
    // The subagent's own turn: nothing.
    if (sub && (name === 'UserPromptSubmit' || name === 'Stop')) return [];
    if (name in EVENT_CODES) {
      if (name === 'UserPromptSubmit' || name === 'SessionEnd') files.clear();
      return [{...p, e: EVENT_CODES[name], b: name === 'Stop' ? 0 : undefined}];
    }
    if (name === 'SubagentStop') return [{...p, e: 'substop'}];
    if (!(name.startsWith('P') && name.includes('ToolUse') && isFileTool(ev))) return [];
    const payloads = [];
    for (const {file, kind} of filesOf(ev)) {
      if (kind === 'delete') continue;
      if (name === 'PreToolUse') {
        files.pre(record, file);
        payloads.push({...p, e: 'pre', f: file});
      } else if (name === 'PostToolUse') {
        const {previous, now} = files.post(record, file);
        // `k` only for a file given whole: whether it was there before.
        const k = kind === 'add' ? (previous === null ? 'create' : 'update') : undefined;
        payloads.push(editPayload(p, file, k, previous, now));
      } else if (name === 'PostToolUseFailure') {
        files.failed(file);
      }
    }
    return payloads;
  });
}

module.exports = {expectedSequences, patchFiles, EVENT_CODES, FILE_TOOLS};
