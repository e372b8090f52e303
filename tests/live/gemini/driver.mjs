// Drives the real Gemini CLI's interactive UI in a recorded terminal
// (../lib/terminal.js), directly or inside a terminal multiplexer, against the
// scripted model, with quarvo-hook registered for its events, and checks the
// bytes that reached that terminal, parsed as a terminal parses them, and the
// snapshots against the events that Gemini CLI sent.
//   node driver.mjs GEMINI_JS HOOK_BINARY [--via=settings|--via=extension]
//                   [--mux=tmux|tmux-passthrough|screen] [--keep]
// --via=settings (the default) registers the hook for every event and tool in
// ~/.gemini/settings.json, so that tools that change no file reach it too;
// --via=extension links the project's extension (extensions/gemini) as a user
// would. Either way the command runs `quarvo-hook gemini`, found on PATH: the
// recorder (../lib/record-hook.sh) in front of HOOK_BINARY.
// --mux runs Gemini CLI inside tmux with its default settings, inside tmux
// with `allow-passthrough on`, or inside GNU screen, for a shorter session.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import frame from '../lib/frame.js';
import homeLib from '../lib/home.js';
import processes from '../lib/processes.js';
import recordsLib from '../lib/records.js';
import terminal from '../lib/terminal.js';
import { checkRecords, checkShown, expectedOfUnfinished } from './check.mjs';
import { waitFor } from './common.mjs';
import { startModel } from './model.mjs';

const { makeHome } = homeLib;
const { endProcessesWith } = processes;
const { readRecords, readUnfinished } = recordsLib;
const { startTerminal } = terminal;
const { screenSequences, shownSequences, wrappedSequences } = frame;

const here = path.dirname(fileURLToPath(import.meta.url));
const recordHook = path.resolve(here, '../lib/record-hook.sh');
const [geminiJs, hookBin] = process.argv.slice(2, 4).map((p) => path.resolve(p));
const flags = process.argv.slice(4);
const keep = flags.includes('--keep');
const viaExtension = flags.includes('--via=extension');
const muxName = flags.find((f) => f.startsWith('--mux='))?.slice(6) ?? null;
const extensionDir = path.resolve(here, '../../../extensions/gemini');
const PROMPT = 'make it friendlier';
const TIMEOUT_MS = 120000;

// GNU screen hands on a DCS string of at most this many bytes.
const SCREEN_STRING_MAX = 767;

// The multiplexers: how each is set up and whether the sequences reach the
// terminal outside it. The hook wraps each sequence for the multiplexer's
// passthrough; tmux hands it on only with allow-passthrough, screen always.
const MUX = {
  'tmux-passthrough': { mux: 'tmux', conf: 'set -g allow-passthrough on\n', passes: true },
  tmux: { mux: 'tmux', conf: '', passes: false },
  screen: { mux: 'screen', conf: '', passes: true },
};
const setup = muxName === null ? null : MUX[muxName];
if (muxName !== null && !setup) throw new Error(`--mux: one of ${Object.keys(MUX).join(', ')}`);

const call = (name, args) => [{ functionCall: { name, args } }];

// The tool calls of the scripted turn, one per model turn, then the answer.
function scriptFor(work) {
  const hello = path.join(work, 'hello.py');
  const notes = path.join(work, 'notes.md');
  const greeting = path.join(work, 'greeting.txt');
  return [
    call('write_file', { file_path: hello, content: "def greet(n):\n    return 'hi ' + n\n\nprint(greet('x'))\n" }),
    call('replace', {
      file_path: hello, old_string: "return 'hi ' + n", new_string: "return 'hello, ' + n  # ünïcode ✓",
      instruction: 'friendlier',
    }),
    call('write_file', { file_path: hello, content: "print('rewritten')\n" }),
    call('write_file', { file_path: notes, content: '# notes\n' + 'line\n'.repeat(50) }),
    call('replace', { file_path: notes, old_string: '# notes\n', new_string: '# Notes\n\nintro\n', instruction: 'title' }),
    call('replace', {
      file_path: greeting, old_string: 'zwei\r\n', new_string: 'zwei ✓\r\ndrei\r\n', instruction: 'count on',
    }),
    call('replace', { file_path: greeting, old_string: 'not in the file', new_string: 'x', instruction: 'fails' }),
    call('read_file', { file_path: greeting }),
    [{ text: 'Done.' }],
  ];
}

// The shorter turn of the multiplexer runs: a file written, then edited.
function shortScriptFor(work) {
  const hello = path.join(work, 'hello.py');
  return [
    call('write_file', { file_path: hello, content: "def greet(n):\n    return 'hi ' + n\n" }),
    call('replace', { file_path: hello, old_string: "'hi '", new_string: "'hello, '", instruction: 'friendlier' }),
    [{ text: 'Done.' }],
  ];
}

// What the scripted session must have gone through for the run to count.
function coverage(counts, recs, { short, everyTool }) {
  const missing = [];
  const want = short ? { open: 1, start: 1, pre: 2, edit: 2, stop: 1, close: 1 }
    : { open: 1, start: 1, pre: 7, edit: 6, stop: 1, close: 1 };
  for (const [code, n] of Object.entries(want)) {
    if ((counts[code] || 0) < n) missing.push(`expected at least ${n} "${code}" sequences, saw ${counts[code] || 0}`);
  }
  const events = recs.map((r) => r.event ?? {});
  if (!short && !events.some((e) => e.hook_event_name === 'AfterTool' && e.tool_response?.error)) {
    missing.push('no failed tool reached the hook');
  }
  if (!short && everyTool && !events.some((e) => e.hook_event_name === 'AfterTool' && e.tool_name === 'read_file')) {
    missing.push('no read_file reached the hook');
  }
  return missing;
}

// Whether the hook ran inside the multiplexer (or, without one, outside any).
function environmentFailures(recs) {
  const failures = [];
  for (const r of recs) {
    const { TMUX = '', STY = '' } = r.env;
    const ok = !setup ? TMUX === '' && STY === ''
      : setup.mux === 'tmux' ? TMUX !== '' : STY !== '' && TMUX === '';
    if (!ok) failures.push(`hook run ${r.id}: TMUX=${JSON.stringify(TMUX)} STY=${JSON.stringify(STY)}`);
  }
  return failures;
}

// The bodies that the hook wrote inside the multiplexer, read from its
// passthrough wrapping: for tmux, ESC P tmux; with every ESC doubled; for
// screen, the sequence cut into DCS strings that screen hands on whole.
function wrappedBodies(inner) {
  if (setup.mux === 'tmux') return { bodies: wrappedSequences(inner, 'tmux'), failures: [] };
  const failures = [];
  const bodies = [];
  for (const run of screenSequences(inner)) {
    const m = /^\x1b\]777;quarvo-link;([A-Za-z0-9_-]*)\x07$/.exec(run.sequence);
    if (!m) continue;
    if (run.pieces.some((n) => n > SCREEN_STRING_MAX)) {
      failures.push(`inside screen: a piece longer than ${SCREEN_STRING_MAX} bytes (${run.pieces})`);
    }
    bodies.push(m[1]);
  }
  return { bodies, failures };
}

function countsLine(recs) {
  const out = {};
  for (const r of recs) {
    const e = r.event ?? {};
    const k = e.hook_event_name + (e.tool_name ? ` ${e.tool_name}` : '');
    out[k] = (out[k] || 0) + 1;
  }
  return out;
}

function hookEntry(command) {
  return [{ hooks: [{ type: 'command', command, timeout: 30000 }] }];
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function main() {
  const home = await makeHome('quarvo-gemini-');
  const work = path.join(home.home, 'app');
  const records = path.join(home.home, 'records');
  const bin = path.join(home.home, 'bin');
  for (const dir of [work, records, bin, path.join(home.home, '.gemini')]) fs.mkdirSync(dir);
  // A file that exists before the session, with CRLF lines and non-ASCII text.
  fs.writeFileSync(path.join(work, 'greeting.txt'), 'Grüße\r\neins\r\nzwei\r\n');
  // What the command `quarvo-hook gemini` finds on PATH: the recorder.
  fs.symlinkSync(recordHook, path.join(bin, 'quarvo-hook'));
  const events = ['SessionStart', 'SessionEnd', 'BeforeAgent', 'AfterAgent', 'BeforeTool', 'AfterTool', 'Notification'];
  fs.writeFileSync(path.join(home.home, '.gemini', 'settings.json'), JSON.stringify({
    security: { auth: { selectedType: 'gemini-api-key' } },
    general: { enableAutoUpdate: false, enableAutoUpdateNotification: false },
    privacy: { usageStatisticsEnabled: false },
    telemetry: { enabled: false },
    ...(viaExtension ? {} : { hooks: Object.fromEntries(events.map((e) => [e, hookEntry('command -v quarvo-hook >/dev/null && exec quarvo-hook gemini || exit 0')])) }),
  }, null, 2));

  const model = await startModel(setup ? shortScriptFor(work) : scriptFor(work));
  const env = {
    PATH: `${bin}:${process.env.PATH}`,
    HOME: home.home,
    TERM: 'xterm-256color',
    LANG: 'C.UTF-8',
    GEMINI_API_KEY: 'not-a-real-key',
    GOOGLE_GEMINI_BASE_URL: model.url,
    GEMINI_CLI_TRUST_WORKSPACE: 'true',
    NO_BROWSER: 'true',
    AGENT_REC_DIR: records,
    AGENT_REC_WORK: work,
    AGENT_REC_HOOK: hookBin,
  };

  let failures = [];
  let term = null;
  try {
    if (viaExtension) {
      execFileSync(process.execPath, [geminiJs, 'extensions', 'link', extensionDir, '--consent'],
        { env, cwd: work, stdio: 'pipe', timeout: 60000 });
    }
    term = startTerminal({
      dir: home.home, name: 'outer', cwd: work, env, cols: 160, rows: 48,
      argv: [process.execPath, geminiJs, '--yolo', '--prompt-interactive', PROMPT],
      mux: setup?.mux ?? null, muxConf: setup?.conf ?? '',
    });
    await waitFor('the end of the turn (AfterAgent)', () => {
      if (!term.alive()) throw new Error('Gemini CLI ended before the end of its turn');
      return readRecords(records).some((r) => r.event?.hook_event_name === 'AfterAgent');
    }, TIMEOUT_MS, 250);
    // Typed once the UI is idle again, then the CLI ends the session.
    await sleep(1000);
    fs.writeFileSync(path.join(home.home, 'screen.txt'), term.screen());
    term.type('/quit');
    await sleep(300);
    term.key('Enter');
    if (!(await term.waitExit(30000))) throw new Error('Gemini CLI did not exit after /quit');
  } catch (e) {
    failures.push(String(e.message || e));
    try {
      if (term) fs.writeFileSync(path.join(home.home, 'screen.txt'), term.screen());
    } catch {}
  } finally {
    term?.kill();
    // Whatever is left of the run: the multiplexer's server, the agent, hooks.
    endProcessesWith(`AGENT_REC_DIR=${records}`);
    await model.close();
  }

  const recs = readRecords(records);
  const unfinished = readUnfinished(records);
  const optional = expectedOfUnfinished(unfinished);
  const outer = term ? term.bytes() : Buffer.alloc(0);
  const inner = term?.innerBytes() ?? null;
  const where = setup ? `the terminal outside ${muxName}` : 'the terminal';
  const summary = [];
  let notes = [];
  if (failures.length === 0) {
    const result = checkRecords(recs, work);
    failures = result.failures;
    notes = result.notes;
    failures.push(...coverage(result.counts, recs, { short: !!setup, everyTool: !viaExtension }));
    failures.push(...environmentFailures(recs));
    const shown = shownSequences(outer);
    if (!setup || setup.passes) {
      failures.push(...checkShown(where, shown, result.expected, home.key, optional));
    } else {
      // Nothing can arrive: not a sequence, nor a body anywhere in the bytes.
      if (shown.length > 0) failures.push(`${where}: ${shown.length} sequences arrived`);
    }
    if (setup) {
      const wrapped = wrappedBodies(inner ?? Buffer.alloc(0));
      failures.push(...wrapped.failures);
      failures.push(...checkShown(`inside ${muxName}`, wrapped.bodies, result.expected, home.key, optional));
      const text = outer.toString('latin1');
      const leaked = wrapped.bodies.filter((b) => text.includes(b)).length;
      if (!setup.passes && leaked > 0) failures.push(`${where}: ${leaked} sequences' bodies in its bytes`);
      summary.push(`written inside ${muxName}: ${wrapped.bodies.length}`);
    }
    summary.push(`arrived at ${where}: ${shown.length} of ${result.expected.length}`);
  }

  const kinds = model.requests.reduce((m, r) => ({ ...m, [r.kind]: (m[r.kind] || 0) + 1 }), {});
  console.log(`${setup ? `inside ${muxName}` : 'directly'}, hooks registered by ` +
    `${viaExtension ? 'the extension' : 'settings.json'}; model requests: ${JSON.stringify(kinds)}; ` +
    `hook runs: ${recs.length}${unfinished.length ? ` (and ${unfinished.length} cut short as the CLI ended)` : ''}`);
  for (const n of notes) console.log(`note: ${n}`);
  if (summary.length > 0) console.log(summary.join('; '));
  for (const f of failures) console.log(`FAIL ${f}`);
  if (failures.length === 0) console.log(`ok: ${JSON.stringify(countsLine(recs))}`);
  if (failures.length > 0 || keep) {
    console.log(`kept for inspection: ${home.home}`);
    fs.writeFileSync(path.join(home.home, 'requests.json'), JSON.stringify(model.requests, null, 1));
  }
  await home.close({ keep: failures.length > 0 || keep });
  process.exitCode = failures.length > 0 ? 1 : 0;
}

await main();
