// The hook command registered with Gemini CLI in the test:
//   node record.mjs RECORD_DIR HOOK_BINARY
// It records the event exactly as Gemini CLI sent it, runs `HOOK_BINARY gemini`
// on it (the child keeps Gemini's controlling terminal, so the sequence goes
// to the terminal as it would for a user), and passes the hook's standard
// output back. The record also holds the hook's exit, standard output and
// error, the edited file's content before a BeforeTool (read here, before the
// tool runs), and the session's snapshot files after the hook ran.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const [dir, hook] = process.argv.slice(2);
const input = fs.readFileSync(0);

// Exclusive creation hands out increasing numbers even to hooks run at once.
function claim() {
  for (let i = 0; ; i++) {
    const name = path.join(dir, `${String(i).padStart(3, '0')}.claim`);
    try {
      fs.closeSync(fs.openSync(name, 'wx'));
      return i;
    } catch (e) {
      if (e.code !== 'EEXIST') throw e;
    }
  }
}

function contentOf(file) {
  try {
    return fs.readFileSync(file).toString('base64');
  } catch (e) {
    if (e.code === 'ENOENT') return null;
    throw e;
  }
}

const seq = claim();
let event = null;
try {
  event = JSON.parse(input.toString('utf8'));
} catch {}

const record = { seq, event: input.toString('utf8') };
const filePath = event?.tool_input?.file_path;
if (event?.hook_event_name === 'BeforeTool' && typeof filePath === 'string') {
  record.before = contentOf(path.resolve(event.cwd || '/', filePath));
}

const run = spawnSync(hook, ['gemini'], { input, stdio: ['pipe', 'pipe', 'pipe'], timeout: 20000 });
record.status = run.status;
record.signal = run.signal;
record.stdout = run.stdout.toString('latin1');
record.stderr = run.stderr.toString('latin1');

const session = event?.session_id;
if (typeof session === 'string' && /^[A-Za-z0-9_-]{1,128}$/.test(session)) {
  const sessionDir = path.join(process.env.HOME, '.quarvo', 'base', session);
  record.snapshots = {};
  for (const name of fs.existsSync(sessionDir) ? fs.readdirSync(sessionDir) : []) {
    record.snapshots[name] = fs.readFileSync(path.join(sessionDir, name)).toString('base64');
  }
}

fs.writeFileSync(path.join(dir, `${String(seq).padStart(3, '0')}.json`), JSON.stringify(record));
process.stdout.write(run.stdout);
