// Drives the real Gemini CLI's interactive UI in a tmux pane against the
// scripted model, with quarvo-hook registered for its events, and checks the
// terminal's byte stream and the snapshots against the events it sent.
//   node driver.mjs GEMINI_JS HOOK_BINARY [--via=settings|--via=extension] [--keep]
// --via=settings (the default) registers the hook for every event and tool in
// ~/.gemini/settings.json, so that tools that change no file reach it too;
// --via=extension links the project's extension (extensions/gemini) as a user
// would, with `quarvo-hook` found on PATH.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import homeLib from '../lib/home.js';
import { waitFor } from './common.mjs';

const { makeHome } = homeLib;
import { checkRun } from './check.mjs';
import { startModel } from './model.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const [geminiJs, hookBin] = process.argv.slice(2, 4).map((p) => path.resolve(p));
const flags = process.argv.slice(4);
const keep = flags.includes('--keep');
const viaExtension = flags.includes('--via=extension');
const extensionDir = path.resolve(here, '../../../extensions/gemini');
const PROMPT = 'make it friendlier';
const TIMEOUT_MS = 120000;

// The tool calls of the scripted turn, one per model turn, then the answer.
function scriptFor(work) {
  const call = (name, args) => [{ functionCall: { name, args } }];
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

function tmux(sock, ...args) {
  return execFileSync('tmux', ['-S', sock, '-f', '/dev/null', ...args], { encoding: 'utf8', stdio: 'pipe' });
}

function sessionAlive(sock) {
  try {
    tmux(sock, 'has-session', '-t', 'gemini');
    return true;
  } catch {
    return false;
  }
}

function readRecords(dir) {
  return fs.readdirSync(dir).filter((n) => n.endsWith('.json')).sort()
    .map((n) => JSON.parse(fs.readFileSync(path.join(dir, n), 'utf8')));
}

// What the scripted session must have gone through for the run to count.
function coverage(counts, recs, everyTool) {
  const missing = [];
  const want = { open: 1, start: 1, pre: 7, edit: 6, stop: 1, close: 1 };
  for (const [code, n] of Object.entries(want)) {
    if ((counts[code] || 0) < n) missing.push(`expected at least ${n} "${code}" sequences, saw ${counts[code] || 0}`);
  }
  const events = recs.map((r) => JSON.parse(r.event));
  if (!events.some((e) => e.hook_event_name === 'AfterTool' && e.tool_response?.error)) {
    missing.push('no failed tool reached the hook');
  }
  if (everyTool && !events.some((e) => e.hook_event_name === 'AfterTool' && e.tool_name === 'read_file')) {
    missing.push('no read_file reached the hook');
  }
  return missing;
}

function countsLine(recs) {
  const out = {};
  for (const r of recs) {
    const e = JSON.parse(r.event);
    const k = e.hook_event_name + (e.tool_name ? ` ${e.tool_name}` : '');
    out[k] = (out[k] || 0) + 1;
  }
  return out;
}

function hookEntry(command) {
  return [{ hooks: [{ type: 'command', command, timeout: 30000 }] }];
}

async function main() {
  const home = await makeHome('quarvo-gemini-');
  const work = path.join(home.home, 'app');
  const records = path.join(home.home, 'records');
  const raw = path.join(home.home, 'terminal.raw');
  const sock = path.join(home.home, 'tmux.sock');
  fs.mkdirSync(work);
  fs.mkdirSync(records);
  // A file that exists before the session, with CRLF lines and non-ASCII text.
  fs.writeFileSync(path.join(work, 'greeting.txt'), 'Grüße\r\neins\r\nzwei\r\n');

  const record = ['node', path.join(here, 'record.mjs'), records, hookBin].map((a) => `'${a}'`).join(' ');
  const bin = path.join(home.home, 'bin');
  fs.mkdirSync(bin);
  // What the extension's command `quarvo-hook gemini` finds on PATH: the recorder.
  fs.writeFileSync(path.join(bin, 'quarvo-hook'), `#!/bin/sh\nexec ${record}\n`, { mode: 0o755 });
  const events = ['SessionStart', 'SessionEnd', 'BeforeAgent', 'AfterAgent', 'BeforeTool', 'AfterTool', 'Notification'];
  fs.mkdirSync(path.join(home.home, '.gemini'));
  fs.writeFileSync(path.join(home.home, '.gemini', 'settings.json'), JSON.stringify({
    security: { auth: { selectedType: 'gemini-api-key' } },
    general: { enableAutoUpdate: false, enableAutoUpdateNotification: false },
    privacy: { usageStatisticsEnabled: false },
    telemetry: { enabled: false },
    ...(viaExtension ? {} : { hooks: Object.fromEntries(events.map((e) => [e, hookEntry(record)])) }),
  }, null, 2));

  const model = await startModel(scriptFor(work));
  const env = {
    PATH: `${bin}:${process.env.PATH}`,
    HOME: home.home,
    TERM: 'xterm-256color',
    LANG: 'C.UTF-8',
    GEMINI_API_KEY: 'not-a-real-key',
    GOOGLE_GEMINI_BASE_URL: model.url,
    GEMINI_CLI_TRUST_WORKSPACE: 'true',
    NO_BROWSER: 'true',
  };
  const q = (s) => `'${String(s).replace(/'/g, "'\\''")}'`;
  const launch = path.join(home.home, 'launch.sh');
  fs.writeFileSync(launch, [
    '#!/bin/sh',
    'read _ready',  // waits until the pane's output is being recorded
    `cd ${q(work)}`,
    `exec env -i ${Object.entries(env).map(([k, v]) => `${k}=${q(v)}`).join(' ')} ` +
      `${q(process.execPath)} ${q(geminiJs)} --yolo --prompt-interactive ${q(PROMPT)}`,
    '',
  ].join('\n'), { mode: 0o755 });

  let failures = [];
  try {
    if (viaExtension) {
      execFileSync(process.execPath, [geminiJs, 'extensions', 'link', extensionDir, '--consent'],
        { env, cwd: work, stdio: 'pipe', timeout: 60000 });
    }
    tmux(sock, 'new-session', '-d', '-s', 'gemini', '-x', '160', '-y', '48', launch);
    tmux(sock, 'pipe-pane', '-t', 'gemini', '-o', `cat > ${q(raw)}`);
    tmux(sock, 'send-keys', '-t', 'gemini', 'Enter');

    await waitFor('the end of the turn (AfterAgent)', () => {
      if (!sessionAlive(sock)) throw new Error('Gemini CLI ended before the end of its turn');
      return readRecords(records).some((r) => r.event.includes('"AfterAgent"'));
    }, TIMEOUT_MS, 250);
    // Typed once the UI is idle again, then the CLI ends the session.
    await new Promise((r) => setTimeout(r, 1000));
    fs.writeFileSync(path.join(home.home, 'screen.txt'), tmux(sock, 'capture-pane', '-p', '-S', '-200', '-t', 'gemini'));
    tmux(sock, 'send-keys', '-t', 'gemini', '-l', '/quit');
    await new Promise((r) => setTimeout(r, 300));
    tmux(sock, 'send-keys', '-t', 'gemini', 'Enter');
    await waitFor('Gemini CLI to exit', () => !sessionAlive(sock), 30000, 250);
    await new Promise((r) => setTimeout(r, 300));  // let pipe-pane's cat drain
  } catch (e) {
    failures.push(String(e.message || e));
    if (sessionAlive(sock)) {
      try {
        fs.writeFileSync(path.join(home.home, 'screen.txt'), tmux(sock, 'capture-pane', '-p', '-t', 'gemini'));
      } catch {}
    }
  } finally {
    try {
      tmux(sock, 'kill-server');
    } catch {}
    await model.close();
  }

  const stream = fs.existsSync(raw) ? fs.readFileSync(raw).toString('latin1') : '';
  const recs = readRecords(records);
  let notes = [];
  if (failures.length === 0) {
    const result = checkRun({ stream, records: recs, key: home.key });
    failures = result.failures;
    notes = result.notes;
    failures.push(...coverage(result.counts, recs, !viaExtension));
  }

  const kinds = model.requests.reduce((m, r) => ({ ...m, [r.kind]: (m[r.kind] || 0) + 1 }), {});
  console.log(`hooks registered by ${viaExtension ? 'the extension' : 'settings.json'}; ` +
    `model requests: ${JSON.stringify(kinds)}; hook runs: ${recs.length}`);
  for (const n of notes) console.log(`note: ${n}`);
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
