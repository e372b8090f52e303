'use strict';
// oh-my-pi 18.2.3 driven in its interactive UI through scripted sessions
// against the stand-in, with pi's extension registered by `quarvo-hook install
// omp` and `quarvo-hook` on PATH recording each call on its way to the real
// program (or missing).
const fs = require('node:fs');
const path = require('node:path');
const {makeHome} = require('../lib/home.js');
const {install} = require('../lib/register.js');
const {driveSession} = require('../lib/session.js');
const {waitFor} = require('../lib/records.js');
const {startTerminal} = require('../lib/terminal.js');
// oh-my-pi's "openai-completions" provider calls the Chat Completions API as
// pi's does, so it gets the same stand-in.
const {startStandIn} = require('../lib/stream-stand-in.js');

const ROOT = path.resolve(__dirname, '../../..');
const RECORD_HOOK = path.join(ROOT, 'tests/live/lib/record-hook.sh');

// Bun, the agent's entry point and the hook binary, as run.sh hands them on.
function binaries() {
  const bun = process.env.BUN_BIN;
  const omp = process.env.OMP_BIN;
  const hook = process.env.QUARVO_HOOK_BIN;
  if (!bun || !omp || !hook) throw new Error('BUN_BIN, OMP_BIN and QUARVO_HOOK_BIN must be set (run tests/live/omp/run.sh)');
  return {bun, omp, hook};
}

// Files in the project before the session starts.
const NOTES = ['# Notes', 'intro', ...Array.from({length: 8}, (_, i) => `line ${i + 3}`), 'outro', ''].join('\n');

// The latest hashline tag of `file` that a read in the conversation `body`
// gave: its header, "[PATH#TAG]".
function tagOf(body, file) {
  let tag = null;
  for (const m of body.messages || []) {
    if (m.role !== 'tool') continue;
    const text = typeof m.content === 'string' ? m.content : (m.content || []).map((c) => c.text || '').join('');
    const re = /\[([^\]\n]+)#([0-9A-Fa-f]{4})\]/g;
    for (let x = re.exec(text); x; x = re.exec(text)) {
      if (x[1] === file || path.basename(x[1]) === path.basename(file)) tag = x[2];
    }
  }
  if (!tag) throw new Error(`no read of ${file} gave a hashline tag`);
  return tag;
}

// The model's replies, by turn and edit tool; each is chosen by the number of
// tool results since the turn's prompt. `f(name)` is a file's absolute path.
// `hashline` (oh-my-pi's default edit) reads each file first and anchors its
// patch on the tag that read gave; `replace` (PI_EDIT_VARIANT=replace) is
// pi's edit.
function scriptFor(f) {
  const call = (name, input) => ({tools: [{name, input}]});
  const read = (p) => call('read', {path: p});
  // A hashline patch: `sections` of [file, op line, body lines], each file's
  // tag from the conversation (or `badTag`).
  const patch = (sections, badTag) => (body) => call('edit', {
    input: ['*** Begin Patch', ...sections.flatMap(([file, op, lines]) => [
      `[${file}#${badTag || tagOf(body, file)}]`, op, ...lines.map((l) => `+${l}`)]), '*** End Patch', ''].join('\n'),
  });
  const replace = (p, old_string, new_string) => call('edit', {path: p, old_string, new_string});
  const hello1 = "def greet(name):\n    return 'hi ' + name\n\nprint(greet('x'))\n";
  const hello2 = "def greet(name):\n    return 'hey ' + name\n\nprint(greet('y'))\n";
  return {
    hashline: {
      main: [
        call('write', {path: f('hello.py'), content: hello1}),
        read(f('hello.py')),
        patch([[f('hello.py'), 'PUT 2.=2:', ["    return f'hello, {name}'  # ünïcode ✓ — ok"]]]),
        patch([[f('hello.py'), 'PUT 2.=2:', ['    return None']]], 'ffff'), // a stale tag: fails
        read('notes.md'),
        patch([['notes.md', 'PUT 2.=2:', ['Intro ✓']]]),
        {text: 'Done.'},
      ],
      again: [
        read(f('hello.py')),
        read(f('notes.md')),
        // One patch, two files: both measured.
        patch([[f('hello.py'), 'PUT 4.=4:', ["print(greet('z'))"]], [f('notes.md'), 'PUT 11.=11:', ['outro (again)']]]),
        {text: 'Done.'},
      ],
    },
    replace: {
      main: [
        call('write', {path: f('hello.py'), content: hello1}),
        replace(f('hello.py'), "return 'hi ' + name", "return f'hello, {name}'  # ünïcode ✓ — ok"),
        call('write', {path: f('hello.py'), content: hello2}),
        replace(f('hello.py'), 'not in the file', 'x'),
        replace('notes.md', 'intro\nline 3\n', 'Intro ✓\nline 3\nline 3½\n'),
        {text: 'Done.'},
      ],
      again: [
        replace(f('hello.py'), "'hey '", "'hey there, '"),
        call('write', {path: f('new/second.txt'), content: 'eins\nzwei\n'}),
        {text: 'Done.'},
      ],
    },
    short: {
      main: [
        call('write', {path: f('short.txt'), content: 'one\ntwo\n'}),
        {text: 'Done.'},
      ],
    },
  };
}

// `quarvo-hook` on PATH: 'record' (the recording wrapper in front of the real
// program) or 'missing' (nothing).
function installHook(ctx, kind) {
  if (kind === 'record') fs.symlinkSync(RECORD_HOOK, path.join(ctx.bin, 'quarvo-hook'));
}

// The extension registered by `quarvo-hook install omp` (`route` 'global':
// ~/.omp/agent/extensions/; 'project': the project's .omp/extensions/), and
// the stand-in as oh-my-pi's one model (models.yml, here in JSON, which YAML
// reads).
function configure(ctx, {route}) {
  const agentDir = path.join(ctx.home, '.omp/agent');
  fs.mkdirSync(agentDir, {recursive: true});
  ctx.installed = install(ctx.hook, ctx.home, route === 'project' ? ['--project', ctx.app, 'omp'] : ['omp']);
  const models = {
    providers: {
      standin: {baseUrl: ctx.standIn.url, api: 'openai-completions', apiKey: 'stand-in', models: [{id: 'stand-in'}]},
    },
  };
  fs.writeFileSync(path.join(agentDir, 'models.yml'), JSON.stringify(models, null, 2));
}

// The agent's environment, nothing of the test's own: the recording hook's
// folder first on PATH, the first-run setup skipped, the edit tool chosen.
function agentEnv(ctx, edit) {
  const env = {
    PATH: `${ctx.bin}:/usr/local/bin:/usr/bin:/bin`,
    HOME: ctx.home,
    LANG: 'C.UTF-8',
    TERM: 'xterm-256color',
    OMP_SKIP_SETUP: '1',
    AGENT_REC_DIR: ctx.rec,
    AGENT_REC_WORK: ctx.app,
    AGENT_REC_HOOK: ctx.hook,
  };
  if (edit === 'replace') env.PI_EDIT_VARIANT = 'replace';
  return env;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const count = (rs, name) => rs.filter((r) => r.event && r.event.event === name).length;

// Runs one session in oh-my-pi's interactive UI: each of `turns` typed in as
// a prompt and let run to its end, then Ctrl-D on the empty editor, which
// quits. `edit` is the edit tool's variant ('hashline', the default, or
// 'replace'); `mux` ('tmux') runs it inside that multiplexer, configured by
// `muxConf`, within the recorded terminal.
// Resolves to {home, app, state, key, records, requests, outer, inner,
// exited, screen, installed, close()}.
async function runSession({turns = ['main', 'again'], edit = 'hashline', route = 'global', hook = 'record', mux = null, muxConf = ''} = {}) {
  const bins = binaries();
  const h = await makeHome('quarvo-omp-');
  const ctx = {...h, hook: bins.hook, app: path.join(h.home, 'app'), rec: path.join(h.home, 'rec'), bin: path.join(h.home, 'bin')};
  for (const dir of [ctx.app, ctx.rec, ctx.bin]) fs.mkdirSync(dir);
  fs.writeFileSync(path.join(ctx.app, 'notes.md'), NOTES);
  installHook(ctx, hook);
  const script = scriptFor((name) => path.join(ctx.app, name))[hook === 'record' ? edit : 'short'];
  ctx.standIn = await startStandIn((where, body) => {
    const turn = /\[turn:([a-z-]+)\]/.exec(where.prompt);
    const reply = (turn && script[turn[1]] && script[turn[1]][where.step]) || {text: 'Done.'};
    return typeof reply === 'function' ? reply(body) : reply;
  });
  const argv = [bins.bun, bins.omp, '--model', 'standin/stand-in'];
  let term;
  try {
    configure(ctx, {route});
    term = startTerminal({dir: ctx.home, name: 'outer', argv, cwd: ctx.app, env: agentEnv(ctx, edit), mux, muxConf});
  } catch (err) {
    await ctx.standIn.close();
    await ctx.close();
    throw err;
  }
  // The end of a turn: agent_end reaches a recording hook; with none, the
  // stand-in's last reply of the turn and 3 s more.
  const finals = () => ctx.standIn.requests.filter((q) => q.reply && !q.reply.tools && q.where.kind === 'turn').length;
  const turnEnded = async (n) => {
    if (hook === 'record') return waitFor(ctx.rec, (rs) => count(rs, 'agent_end') >= n, `the end of turn ${n}`, 90000);
    for (let i = 0; i < 900 && finals() < n; i++) await sleep(100);
    if (finals() < n) throw new Error(`turn ${n} did not end`);
    return sleep(3000);
  };
  return driveSession(ctx, async () => {
    let screen = '';
    let exited = false;
    try {
      await term.waitScreen(new RegExp(process.env.OMP_READY || 'stand-in'), 'the editor', 90000);
      await sleep(2000);
      for (const [i, turn] of turns.entries()) {
        const text = `[turn:${turn}] go on`;
        term.type(text);
        await term.waitScreen(new RegExp(text.replace(/[[\]]/g, '\\$&')), 'the prompt typed', 15000);
        // An Enter while the UI is still busy starting up is passed over:
        // pressed again until the prompt reaches the stand-in.
        const asked = () => ctx.standIn.requests.filter((q) => q.where.kind === 'turn').length;
        const before = asked();
        for (let tries = 0; tries < 5 && asked() === before; tries++) {
          term.key('Enter');
          for (let j = 0; j < 50 && asked() === before; j++) await sleep(100);
        }
        await turnEnded(i + 1);
        await sleep(1000);
      }
      screen = term.screen();
      term.key('C-d');
      exited = await term.waitExit(20000);
      if (!exited) {
        term.key('C-d');
        exited = await term.waitExit(10000);
      }
    } catch (err) {
      err.message += `\nscreen:\n${screen || term.screen()}`;
      throw err;
    }
    // session_shutdown's call may still be running when the UI is gone.
    if (hook === 'record') await waitFor(ctx.rec, (rs) => count(rs, 'session_shutdown') >= 1, 'session_shutdown', 10000).catch(() => {});
    return {exited, screen, installed: ctx.installed, outer: term.bytes(), inner: term.innerBytes()};
  }, () => term.kill());
}

module.exports = {binaries, runSession, ROOT};
