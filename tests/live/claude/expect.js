'use strict';
// What `quarvo-hook claude` must print for an event that Claude Code sent,
// worked out from the event alone (no code of the program is used).
const {baseName} = require('../lib/snapshots.js');
const {changedRanges, countLines} = require('../lib/ranges.js');

const EVENT_CODES = {
  UserPromptSubmit: 'start',
  SessionStart: 'open',
  SessionEnd: 'close',
  Stop: 'stop',
  SubagentStop: 'substop',
};
const EDIT_TOOLS = ['Edit', 'Write', 'MultiEdit', 'NotebookEdit'];
const isText = (v) => typeof v === 'string';

// Whether a finished edit leaves a snapshot: the previous content reported
// (or reported as none), or a Write that created the file.
function keepsSnapshot(event) {
  const res = event.tool_response;
  if (event.tool_name === 'NotebookEdit' || !res || typeof res !== 'object') return false;
  if (!('originalFile' in res)) return event.tool_name === 'Write' && res.type === 'create';
  return res.originalFile === null || isText(res.originalFile);
}

// The payload as an object with the members that must be there (undefined
// ones left out), or null when the event must give no line.
function expectedPayload(event) {
  if (!isText(event.session_id) || event.session_id === '') return null;
  const p = {v: 1, e: undefined, s: event.session_id, a: event.agent_id || undefined, c: event.cwd || ''};
  const name = event.hook_event_name;
  if (name in EVENT_CODES) {
    p.e = EVENT_CODES[name];
    if (p.e === 'stop') {
      const tasks = Array.isArray(event.background_tasks) ? event.background_tasks : [];
      p.b = tasks.filter((t) => t && t.status === 'running').length;
    }
    return p;
  }
  if (name !== 'PreToolUse' && name !== 'PostToolUse') return null;
  if (!EDIT_TOOLS.includes(event.tool_name)) return null;
  const input = event.tool_input || {};
  p.f = input.file_path || input.notebook_path || '';
  if (!p.f.startsWith('/')) return null;
  if (name === 'PreToolUse') {
    p.e = 'pre';
    return p;
  }
  p.e = 'edit';
  const res = event.tool_response;
  if (!res || typeof res !== 'object') return p;
  if (event.tool_name === 'Write' && (res.type === 'create' || res.type === 'update')) p.k = res.type;
  if (event.tool_name === 'Write' && res.type === 'create') {
    const content = isText(input.content) ? input.content : res.content;
    if (isText(content)) p.r = [[1, countLines(content)]];
  } else if (Array.isArray(res.structuredPatch)) {
    p.r = changedRanges(res.structuredPatch);
  }
  if (keepsSnapshot(event)) p.n = baseName(p.f);
  return p;
}

module.exports = {expectedPayload, EDIT_TOOLS};
