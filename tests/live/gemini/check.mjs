// Checks one recorded Gemini CLI session (the hook runs as
// lib/record-hook.sh kept them): every hook run ended cleanly with nothing on
// standard output or error, each snapshot holds the edited file's content
// from before the first edit since the prompt, and a terminal received
// exactly the sequences that the recorded events call for, in order, each
// signed with the link key. The expected payloads come from the rules written
// out again here, not from the program under test.
import fs from 'node:fs';
import path from 'node:path';

import snapshots from '../lib/snapshots.js';
import { verifiedText } from './common.mjs';

const snapshotName = snapshots.baseName;

const CODES = { SessionStart: 'open', BeforeAgent: 'start', AfterAgent: 'stop', SessionEnd: 'close' };
const FILE_TOOLS = new Set(['write_file', 'replace']);
const MAX_RANGES = 64;

// [start, count] runs of a unified diff's changed lines, in new-file numbering.
export function diffRanges(diff) {
  const ranges = [];
  let cursor = 0;
  let run = null;
  let inHunk = false;
  const close = () => {
    if (run) ranges.push(run);
    run = null;
  };
  const lines = diff.split('\n');
  if (lines.at(-1) === '') lines.pop();
  for (const line of lines) {
    const header = /^@@ -\d+(?:,\d+)? \+(\d+)(?:,\d+)? @@/.exec(line);
    if (header) {
      close();
      cursor = Math.max(1, Number(header[1]));
      inHunk = true;
    } else if (!inHunk || line[0] === '\\') {
      // before the first hunk, or a note: no line of either file
    } else if (line[0] === '+') {
      run ??= [cursor, 0];
      run[1]++;
      cursor++;
    } else if (line[0] === '-') {
      run ??= [cursor, 0];
    } else {
      close();
      cursor++;
    }
  }
  close();
  return ranges;
}

// What one event should put on the terminal: { payload, snapshot } where
// snapshot says whether a snapshot is stored for it; null for no sequence.
export function expectedFor(ev) {
  if (typeof ev.session_id !== 'string' || ev.session_id === '') return null;
  const p = { v: 1, e: '', s: ev.session_id, c: ev.cwd ?? '' };
  const code = CODES[ev.hook_event_name];
  if (code) {
    p.e = code;
    if (code === 'stop') p.b = 0;
    return { payload: p, snapshot: false };
  }
  const before = ev.hook_event_name === 'BeforeTool';
  if (!before && ev.hook_event_name !== 'AfterTool') return null;
  if (!FILE_TOOLS.has(ev.tool_name)) return null;
  const file = ev.tool_input?.file_path;
  if (typeof file !== 'string' || !file.startsWith('/')) return null;
  if (before) return { payload: { ...p, e: 'pre', f: file }, snapshot: false };
  const resp = ev.tool_response ?? {};
  if (resp.error != null) return null; // a failed tool changed nothing
  const d = resp.returnDisplay;
  const out = { ...p, e: 'edit', f: file };
  if (typeof d !== 'object' || d === null) return { payload: out, snapshot: false };
  if (ev.tool_name === 'write_file' && typeof d.isNewFile === 'boolean') out.k = d.isNewFile ? 'create' : 'update';
  const snapshot = d.isNewFile === true || typeof d.originalContent === 'string';
  if (snapshot) out.n = snapshotName(file);
  if (typeof d.fileDiff === 'string') {
    const r = diffRanges(d.fileDiff).slice(0, MAX_RANGES);
    if (r.length > 0) out.r = r;
  }
  return { payload: out, snapshot };
}

// The payload's JSON text with its members in the program's order.
function textOf(p) {
  const order = ['v', 'e', 's', 'a', 'c', 'f', 'k', 'n', 'r', 'b', 'x'];
  return JSON.stringify(Object.fromEntries(order.filter((k) => k in p).map((k) => [k, p[k]])));
}

const HEAD = { content: 'QUARVO-BASE 1 content\n', absent: 'QUARVO-BASE 1 absent\n' };

// A file's content in a folder copy of the project `app` (base64), null when
// it was not there; undefined for a file outside the project.
function contentIn(copy, app, file) {
  const rel = path.relative(app, file);
  if (copy === null || rel.startsWith('..') || path.isAbsolute(rel)) return undefined;
  try {
    return fs.readFileSync(path.join(copy, rel)).toString('base64');
  } catch (e) {
    if (e.code === 'ENOENT') return null;
    throw e;
  }
}

// A snapshot file in a record's copy of the base folder (base64), or undefined.
function snapshotIn(rec, session, name) {
  const file = rec.base && path.join(rec.base, session, name);
  return file && fs.existsSync(file) ? fs.readFileSync(file).toString('base64') : undefined;
}

// Checks the hook runs of a session in project folder `app`; returns
// { failures, notes, expected, counts }: `expected` lists the sequences the
// events call for, in order, as { name, text } (the payload text without
// "h"), and `counts` tallies them by event code.
export function checkRecords(records, app) {
  const failures = [];
  const notes = [];
  const counts = {};
  const expected = [];
  const lastBefore = new Map(); // file -> its content before the latest BeforeTool (base64 or null)
  let firstBefore = new Map(); // file -> content before its first edit since the prompt
  for (const rec of records) {
    const where = `hook run ${rec.id}`;
    if (rec.status !== 0) failures.push(`${where}: exit ${rec.status}`);
    if (rec.stderr !== '') failures.push(`${where}: standard error ${JSON.stringify(rec.stderr)}`);
    if (rec.stdout !== '') failures.push(`${where}: standard output ${JSON.stringify(rec.stdout)}`);

    const ev = rec.event;
    if (ev === null) {
      failures.push(`${where}: the event is not JSON`);
      continue;
    }
    const exp = expectedFor(ev);
    const name = `${where} (${ev.hook_event_name}${ev.tool_name ? ' ' + ev.tool_name : ''})`;
    if (ev.hook_event_name === 'BeforeAgent' || ev.hook_event_name === 'SessionEnd') firstBefore = new Map();
    const file = ev.tool_input?.file_path;
    if (ev.hook_event_name === 'BeforeTool' && typeof file === 'string') {
      lastBefore.set(file, contentIn(rec.work, app, file));
    }
    if (!exp) continue;
    expected.push({ name, text: textOf(exp.payload) });
    counts[exp.payload.e] = (counts[exp.payload.e] || 0) + 1;
    if (!exp.snapshot) continue;

    // The snapshot the store kept: the file as it was before its first edit since the prompt.
    if (!firstBefore.has(exp.payload.f)) firstBefore.set(exp.payload.f, lastBefore.get(exp.payload.f));
    const real = firstBefore.get(exp.payload.f);
    const want = real === null || real === undefined
      ? Buffer.from(HEAD.absent)
      : Buffer.concat([Buffer.from(HEAD.content), Buffer.from(real, 'base64')]);
    const got = snapshotIn(rec, ev.session_id, exp.payload.n);
    if (real === undefined) {
      failures.push(`${name}: no BeforeTool recorded the file's previous content`);
    } else if (got === undefined) {
      failures.push(`${name}: no snapshot ${exp.payload.n} after the run`);
    } else if (!Buffer.from(got, 'base64').equals(want)) {
      const lf = Buffer.from(want.toString('latin1').replace(/\r\n/g, '\n'), 'latin1');
      if (Buffer.from(got, 'base64').equals(lf)) {
        notes.push(`${name}: Gemini CLI reports the file's CRLF line ends as LF, and so does its snapshot`);
      } else {
        failures.push(`${name}: snapshot ${JSON.stringify(Buffer.from(got, 'base64').toString())}, ` +
          `file was ${JSON.stringify(want.toString())}`);
      }
    }
  }
  return { failures, notes, expected, counts };
}

// The sequences that the events of hook runs that never finished call for,
// as { name, text }: the agent ended before their recorder did, so they may
// or may not have reached the terminal.
export function expectedOfUnfinished(unfinished) {
  const out = [];
  for (const u of unfinished) {
    const exp = u.event && expectedFor(u.event);
    if (exp) out.push({ name: `unfinished hook run ${u.id} (${u.event.hook_event_name})`, text: textOf(exp.payload) });
  }
  return out;
}

// Checks the sequence bodies that a terminal received (`where` names it)
// against `expected` (see checkRecords): the same payloads in the same order,
// each with a valid "h" under `key`, then at most those of `optional` (see
// expectedOfUnfinished), in their order. Returns the failures.
export function checkShown(where, bodies, expected, key, optional = []) {
  const failures = [];
  const seen = [];
  for (const body of bodies) {
    try {
      seen.push(verifiedText(Buffer.from(body, 'base64url').toString('utf8'), key));
    } catch (e) {
      failures.push(`${where}: ${e.message}`);
      seen.push(null);
    }
  }
  if (seen.length === 0 && expected.length > 0) {
    return [`${where}: none of the ${expected.length} sequences, from ${expected[0].name} on`];
  }
  for (let i = 0; i < Math.max(expected.length, seen.length); i++) {
    if (i >= seen.length) {
      failures.push(`${where}: ${expected[i].name}: no sequence for ${expected[i].text}`);
    } else if (i >= expected.length) {
      while (optional.length > 0 && optional[0].text !== seen[i]) optional = optional.slice(1);
      if (optional.length > 0) optional = optional.slice(1);
      else if (seen[i] !== null) failures.push(`${where}: unexpected sequence ${seen[i]}`);
    } else if (seen[i] !== null && seen[i] !== expected[i].text) {
      failures.push(`${where}: ${expected[i].name}: sequence ${seen[i]}, expected ${expected[i].text}`);
    }
  }
  return failures;
}
