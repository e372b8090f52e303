'use strict';
// pi 0.73.1 driven in its interactive UI through scripted sessions against
// the stand-in, with the project's extension installed as its README says and
// `quarvo-hook` on PATH recording each call on its way to the real program
// (or missing, or hanging).
const fs = require('node:fs');
const path = require('node:path');
const {makeSessionHome} = require('../lib/home.js');
const {hungRuns, installHook, recordingEnv} = require('../lib/hook-on-path.js');
const {driveSession} = require('../lib/session.js');
const {waitFor} = require('../lib/records.js');
const {startTerminal} = require('../lib/terminal.js');
const {sleep, typeTurns} = require('../lib/prompts.js');
// pi's "openai-completions" provider calls the Chat Completions API as
// opencode's does, so it gets the same stand-in.
const {startStandIn} = require('../lib/stream-stand-in.js');
const {replyByTurn} = require('../lib/stand-in.js');
const {handedOn} = require('../lib/binaries.js');

const ROOT = path.resolve(__dirname, '../../..');
const EXTENSION = path.join(ROOT, 'extensions/pi/quarvo.js');

// The agent's executable and the hook binary, as run.sh hands them on.
const binaries = () => handedOn('tests/live/pi/run.sh', {pi: 'PI_BIN', hook: 'QUARVO_HOOK_BIN'});

// Files in the project before the session starts.
const NOTES = ['# Notes', 'intro', ...Array.from({length: 8}, (_, i) => `line ${i + 3}`), 'outro', ''].join('\n');

// The model's replies, by turn; each is chosen by the number of tool results
// since the turn's prompt. `f(name)` is a file's absolute path; some calls
// name theirs as pi also takes them: relative to the project, with "@" before
// it, or under "~".
function scriptFor(f) {
  const call = (name, input) => ({tools: [{name, input}]});
  const edit = (p, oldText, newText) => call('edit', {path: p, edits: [{oldText, newText}]});
  return {
    main: [
      call('write', {path: f('hello.py'), content: "def greet(name):\n    return 'hi ' + name\n\nprint(greet('x'))\n"}),
      edit(f('hello.py'), "return 'hi ' + name", "return f'hello, {name}'  # ünïcode ✓ — ok"),
      call('write', {path: f('hello.py'), content: "def greet(name):\n    return 'hey ' + name\n\nprint(greet('y'))\n"}),
      edit(f('hello.py'), 'not in the file', 'x'),
      edit('notes.md', 'intro\nline 3\n', 'Intro ✓\nline 3\nline 3½\n'),
      {text: 'Done.'},
    ],
    again: [
      edit('@hello.py', "'hey '", "'hey there, '"),
      call('write', {path: '~/app/new/tilde.txt', content: 'eins\nzwei\n'}),
      edit(f('notes.md'), 'outro', 'outro (again)'),
      {text: 'Done.'},
    ],
    short: [
      call('write', {path: f('short.txt'), content: 'one\ntwo\n'}),
      {text: 'Done.'},
    ],
  };
}

// The extension installed by `route`: 'global' copies it into
// ~/.pi/agent/extensions/, 'project' into the project's .pi/extensions/; and
// the stand-in as pi's one model (models.json).
function configure(ctx, {route}) {
  const agentDir = path.join(ctx.home, '.pi/agent');
  const extDir = route === 'project' ? path.join(ctx.app, '.pi/extensions') : path.join(agentDir, 'extensions');
  fs.mkdirSync(agentDir, {recursive: true});
  fs.mkdirSync(extDir, {recursive: true});
  fs.copyFileSync(EXTENSION, path.join(extDir, 'quarvo.js'));
  const models = {
    providers: {
      standin: {
        baseUrl: ctx.standIn.url, api: 'openai-completions', apiKey: 'stand-in',
        compat: {supportsDeveloperRole: false, supportsReasoningEffort: false},
        models: [{id: 'stand-in'}],
      },
    },
  };
  fs.writeFileSync(path.join(agentDir, 'models.json'), JSON.stringify(models, null, 2));
}

// The agent's environment, nothing of the test's own: the recording hook's
// folder first on PATH, everything that would reach out switched off.
function agentEnv(ctx) {
  return {...recordingEnv(ctx, '/usr/local/bin:/usr/bin:/bin'), PI_OFFLINE: '1', PI_SKIP_VERSION_CHECK: '1'};
}

const count = (rs, name) => rs.filter((r) => r.event && r.event.event === name).length;

// Runs one session in pi's interactive UI: each of `turns` (names in the
// script) typed in as a prompt and let run to its end, then Ctrl-D on the
// empty editor, which quits. `mux` ('tmux' or 'screen') runs it inside that
// multiplexer, configured by `muxConf`, within the recorded terminal,
// recording pi's own bytes there too.
// Resolves to {home, app, state, key, records, requests, outer, inner,
// exited, screen, turnMs, hung, close()}.
async function runSession({turns = ['main', 'again'], route = 'global', hook = 'record', mux = null, muxConf = ''} = {}) {
  const bins = binaries();
  const ctx = {...await makeSessionHome('quarvo-pi-'), hook: bins.hook};
  fs.writeFileSync(path.join(ctx.app, 'notes.md'), NOTES);
  installHook(ctx, hook);
  ctx.standIn = await startStandIn(replyByTurn(scriptFor((name) => path.join(ctx.app, name))));
  const argv = [bins.pi, '--provider', 'standin', '--model', 'stand-in'];
  let term;
  try {
    configure(ctx, {route});
    term = startTerminal({dir: ctx.home, name: 'outer', argv, cwd: ctx.app, env: agentEnv(ctx), mux, muxConf});
  } catch (err) {
    // Nothing of the session may outlive it: the stand-in and the HOME go too.
    await ctx.standIn.close();
    await ctx.close();
    throw err;
  }
  const hungFile = path.join(ctx.rec, 'hung');
  // The end of a turn: agent_end reaches a recording hook; with none, the
  // stand-in's last reply of the turn, then until no program has been
  // started for 3 s (a hung one is ended after 2 s).
  const finals = () => ctx.standIn.requests.filter((q) => q.reply && !q.reply.tools).length;
  const quiet = async () => {
    const starts = () => (fs.existsSync(hungFile) ? fs.statSync(hungFile).mtimeMs : 0);
    for (let i = 0; i < 300 && Date.now() - starts() < 3000; i++) await sleep(100);
  };
  const turnEnded = async (n) => {
    if (hook === 'record') return waitFor(ctx.rec, (rs) => count(rs, 'agent_end') >= n, `the end of turn ${n}`, 60000);
    for (let i = 0; i < 600 && finals() < n; i++) await sleep(100);
    if (finals() < n) throw new Error(`turn ${n} did not end`);
    return quiet();
  };
  return driveSession(ctx, async () => {
    let screen = '';
    let turnMs;
    let exited = false;
    try {
      await term.waitScreen(/ctrl\+c\/ctrl\+d clear\/exit/, 'the editor', 60000);
      if (hook !== 'record') await quiet();
      turnMs = await typeTurns(term, turns, turnEnded, {pause: 500, settle: 300});
      await sleep(500);
      screen = term.screen();
      term.key('C-d');
      exited = await term.waitExit(hook === 'hung' ? 20000 : 15000);
    } catch (err) {
      err.message += `\nscreen:\n${screen || term.screen()}`;
      throw err;
    }
    // Each hung program, and whether it was still there once the session was over.
    const hung = hungRuns(ctx.rec);
    return {exited, screen, turnMs, hung, outer: term.bytes(), inner: term.innerBytes()};
  }, () => term.kill());
}

module.exports = {binaries, runSession, EXTENSION, ROOT};
