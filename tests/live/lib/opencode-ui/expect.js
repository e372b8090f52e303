'use strict';
// What `quarvo-hook opencode` must put on the terminal for each call that the
// plugin made, worked out from the recorded call and the project's files as
// they were on disk before and after it (no code of the program is used).
const fs = require('node:fs');
const path = require('node:path');
const {baseName} = require('../snapshots.js');
const {diffRanges} = require('../ranges.js');

const MAX_RANGES = 64;

// The files an apply_patch text names, in its order, as absolute paths.
function patchFiles(patchText, directory) {
  const out = [];
  for (const m of String(patchText).matchAll(/^\*\*\* (Add|Update|Delete) File: (.+)$/gm)) {
    out.push({type: m[1].toLowerCase(), file: path.resolve(directory, m[2].trim())});
  }
  return out;
}

// The files one tool call touches: [{file, type}] with type 'write', 'edit' or
// apply_patch's 'add' | 'update' | 'delete'.
function toolFiles(call) {
  const args = (call.output && call.output.args) || call.input.args || {};
  if (call.input.tool === 'apply_patch') return patchFiles(args.patchText, call.directory);
  if (typeof args.filePath !== 'string') return [];
  return [{type: call.input.tool, file: path.resolve(call.directory, args.filePath)}];
}

// A file's bytes in a record's copy of the project, or null when it was not there.
function contentIn(record, app, file) {
  const copy = path.join(record.work, path.relative(app, file));
  return fs.existsSync(copy) ? fs.readFileSync(copy) : null;
}

// Walks the records in order and returns, for each, the payloads it must
// give: [{record, payloads: [{payload, snapshot, session}]}]. A named
// snapshot must hold `snapshot`, the file's content before its first edit
// since the prompt (null: it did not exist), in `session`'s folder.
function expectedCalls(records, app) {
  const out = [];
  const firstBefore = new Map(); // session -> (file -> content before its first edit since the prompt)
  const lastBefore = new Map(); // callID -> Map(file -> content before the tool ran)
  const sessionMap = (s) => {
    if (!firstBefore.has(s)) firstBefore.set(s, new Map());
    return firstBefore.get(s);
  };
  records.forEach((record) => {
    const call = record.event;
    const payloads = [];
    out.push({record, payloads});
    if (!call) return;
    const child = typeof call.parentID === 'string' && call.parentID !== '';
    const base = (session) => ({
      v: 1, s: child ? call.parentID : session, a: child ? session : undefined, c: call.directory,
    });
    if (call.hook === 'event') {
      const props = call.input.properties || {};
      if (call.input.type === 'session.created' && !child) payloads.push({payload: {...base(props.info.id), e: 'open'}});
      if (call.input.type === 'session.idle') {
        payloads.push({payload: child ? {...base(props.sessionID), e: 'substop'} : {...base(props.sessionID), e: 'stop', b: 0}});
      }
      if (call.input.type === 'session.deleted' && !child) {
        firstBefore.delete(props.info.id);
        payloads.push({payload: {...base(props.info.id), e: 'close'}});
      }
      return;
    }
    if (call.hook === 'chat.message') {
      if (!child) {
        firstBefore.delete(call.input.sessionID);
        payloads.push({payload: {...base(call.input.sessionID), e: 'start'}});
      }
      return;
    }
    const session = call.input.sessionID;
    const owner = child ? call.parentID : session;
    const files = toolFiles(call);
    if (call.hook === 'tool.execute.before') {
      const before = new Map();
      for (const {file} of files) {
        before.set(file, contentIn(record, app, file));
        payloads.push({payload: {...base(session), e: 'pre', f: file}});
      }
      lastBefore.set(call.input.callID, before);
      return;
    }
    // tool.execute.after: its copy of the project is the one after the tool ran.
    const before = lastBefore.get(call.input.callID) || new Map();
    const meta = call.output.metadata || {};
    const patched = new Map((meta.files || []).map((f) => [f.filePath, f]));
    for (const {type, file} of files) {
      if (call.input.tool === 'apply_patch' && !patched.has(file)) continue;
      const p = {...base(session), e: 'edit', f: file};
      // A write says whether it replaced a file or made one, a patch's added
      // file is made; an edit or a patch's update says nothing of the kind,
      // but for a file that is gone after it (below).
      if (type === 'write') p.k = meta.exists ? 'update' : 'create';
      if (type === 'add') p.k = 'create';
      const previous = before.has(file) ? before.get(file) : undefined;
      const now = contentIn(record, app, file);
      if (previous !== undefined) {
        // A file there before and gone after: deleted.
        if (previous !== null && now === null) p.k = 'delete';
        const firsts = sessionMap(owner);
        if (!firsts.has(file)) firsts.set(file, previous);
        p.n = baseName(file);
        const r = diffRanges((previous || '').toString('utf8'), (now || '').toString('utf8')).slice(0, MAX_RANGES);
        if (r.length) p.r = r;
        payloads.push({payload: p, snapshot: firsts.get(file), session: owner});
      } else {
        payloads.push({payload: p});
      }
    }
  });
  return out;
}

module.exports = {expectedCalls, patchFiles, toolFiles};
