// Checks one recorded Gemini CLI session: every hook run ended cleanly with
// nothing on standard output or error, the terminal's byte stream holds
// exactly the sequences that the recorded events call for, in order, each
// signed with the link key, and each snapshot holds the edited file's content
// from before the first edit since the prompt. The expected payloads come from
// the rules written out again here, not from the program under test.
import snapshots from '../lib/snapshots.js';
import { frames, verifiedText } from './common.mjs';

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

// Checks a run; returns { failures, notes, counts } (counts of sequences by event code).
export function checkRun({ stream, records, key }) {
  const failures = [];
  const notes = [];
  const counts = {};
  let seen;
  try {
    seen = frames(stream).map((f) => verifiedText(f.signed, key));
  } catch (e) {
    return { failures: [`terminal stream: ${e.message}`], notes, counts };
  }

  const expected = [];
  const lastBefore = new Map(); // file -> its content before the latest BeforeTool (base64 or null)
  let firstBefore = new Map(); // file -> content before its first edit since the prompt
  for (const rec of records) {
    const where = `hook run ${rec.seq}`;
    if (rec.status !== 0 || rec.signal) failures.push(`${where}: exit ${rec.status} ${rec.signal ?? ''}`);
    if (rec.stderr !== '') failures.push(`${where}: standard error ${JSON.stringify(rec.stderr)}`);
    if (rec.stdout !== '') failures.push(`${where}: standard output ${JSON.stringify(rec.stdout)}`);

    const ev = JSON.parse(rec.event);
    const exp = expectedFor(ev);
    const name = `${where} (${ev.hook_event_name}${ev.tool_name ? ' ' + ev.tool_name : ''})`;
    if (ev.hook_event_name === 'BeforeAgent' || ev.hook_event_name === 'SessionEnd') firstBefore = new Map();
    if (ev.hook_event_name === 'BeforeTool' && 'before' in rec) lastBefore.set(ev.tool_input.file_path, rec.before);
    if (!exp) continue;
    expected.push({ name, text: textOf(exp.payload) });
    counts[exp.payload.e] = (counts[exp.payload.e] || 0) + 1;
    if (!exp.snapshot) continue;

    // The snapshot the store kept: the file as it was before its first edit since the prompt.
    const file = exp.payload.f;
    if (!firstBefore.has(file)) firstBefore.set(file, lastBefore.get(file));
    const real = firstBefore.get(file);
    const want = real === null || real === undefined
      ? Buffer.from(HEAD.absent)
      : Buffer.concat([Buffer.from(HEAD.content), Buffer.from(real, 'base64')]);
    const got = rec.snapshots?.[exp.payload.n];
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

  for (let i = 0; i < Math.max(expected.length, seen.length); i++) {
    if (i >= seen.length) failures.push(`${expected[i].name}: no sequence on the terminal for ${expected[i].text}`);
    else if (i >= expected.length) failures.push(`unexpected sequence on the terminal: ${seen[i]}`);
    else if (seen[i] !== expected[i].text) failures.push(`${expected[i].name}: sequence ${seen[i]}, expected ${expected[i].text}`);
  }
  return { failures, notes, counts };
}
