'use strict';
// Letta Code 0.32.18 driven through a scripted edit session in its interactive
// UI against the chat-completions stand-in, offline: its local backend, the
// stand-in connected as an OpenAI-compatible provider, a new agent on it. The
// hook is registered by `quarvo-hook install letta` and its command recorded on
// its way to the real program.
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const {makeHome} = require('../lib/home.js');
const {startStandIn} = require('../lib/chat-stand-in.js');
const {install} = require('../lib/register.js');
const {driveSession} = require('../lib/session.js');
const {startTerminal} = require('../lib/terminal.js');
const {typePrompts} = require('../lib/prompts.js');
const {ROOT, recordingEnv} = require('../lib/edit-session.js');

const RECORD_HOOK = path.join(ROOT, 'tests/live/lib/record-hook.sh');
// The UI waits for a prompt: its input line shows a suggestion once it takes
// input (an input line alone shows some seconds before, and what is typed
// then is lost), and after a turn it is empty below the model's answer.
const READY = /› Try "|• Done\.[\s\S]*^›\s*$/m;
const TURNS = ['[turn:edits] do the scripted session', '[turn:again] once more'];

function binaries() {
  const {LETTA_NODE: node, LETTA_JS: letta, QUARVO_HOOK_BIN: hook} = process.env;
  if (!node || !letta || !hook) throw new Error('LETTA_NODE, LETTA_JS and QUARVO_HOOK_BIN must be set (run tests/live/letta/run.sh)');
  return {node, letta, hook};
}

// Letta's tools, one call a model request. Letta edits a file only after a
// Read of it, as its model is told.
const call = (name, args) => ({tools: [{name, args}]});
const write = (file, content) => call('Write', {file_path: file, content});
const read = (file) => call('Read', {file_path: file});
const edit = (file, old, now) => call('Edit', {file_path: file, old_string: old, new_string: now});

// The scripted turns in the project `app`, by turn ([turn:NAME]), each reply
// chosen by the number of tool results since the prompt: a file created, an
// edit with non-ASCII text, the file given whole again (two lines apart
// changed), a failing edit, a second file created and edited; then one more
// edit of the second file.
function script(app) {
  const a = path.join(app, 'a.txt');
  const b = path.join(app, 'b.txt');
  return {
    edits: [
      write(a, 'eins\nzwei\ndrei\n'),
      read(a),
      edit(a, 'zwei', 'zweite Zeile — grün'),
      write(a, 'EINS\nzweite Zeile — grün\nDREI\n'),
      edit(a, 'nicht vorhanden', 'x'),
      write(b, 'alpha\nbeta\ngamma\n'),
      read(b),
      edit(b, 'beta\n', 'BETA\nbeta zwei\n'),
      {text: 'Done.'},
    ],
    again: [
      read(b),
      edit(b, 'gamma', 'gamma – drei'),
      {text: 'Done.'},
    ],
  };
}

// Letta's own set-up, as its README gives it for a model of one's own: the
// local backend, then the stand-in connected as an OpenAI-compatible provider.
function connect(ctx) {
  const run = (...args) => execFileSync(ctx.node, [ctx.letta, ...args],
      {cwd: ctx.app, env: ctx.env, encoding: 'utf8', timeout: 60000, stdio: ['ignore', 'pipe', 'pipe']});
  run('backend', 'local');
  run('connect', 'openai-compatible', '--base-url', ctx.standIn.url, '--api-key', 'stand-in');
}

// A HOME with the link, the project folder, the recording hook first on PATH
// as quarvo-hook, the stand-in started on `steps(app)` (by default the
// scripted turns), Letta connected to it, and the hook registered by install.
async function prepare({steps = null} = {}) {
  const {node, letta, hook} = binaries();
  const h = await makeHome('quarvo-letta-');
  const ctx = {...h, node, letta, hook, app: path.join(h.home, 'app'), rec: path.join(h.home, 'rec'), bin: path.join(h.home, 'bin')};
  for (const dir of [ctx.app, ctx.rec, ctx.bin]) fs.mkdirSync(dir, {recursive: true});
  fs.symlinkSync(RECORD_HOOK, path.join(ctx.bin, 'quarvo-hook'));
  const turns = script(ctx.app);
  const flat = steps ? steps(ctx.app) : null;
  ctx.standIn = await startStandIn((where) => {
    if (flat) return flat[where.step] || {text: 'Done.'};
    const turn = /\[turn:([a-z]+)\]/.exec(where.prompt);
    return (turn && turns[turn[1]] && turns[turn[1]][where.step]) || {text: 'Done.'};
  });
  ctx.env = recordingEnv(ctx, '/usr/local/bin:/usr/bin:/bin');
  ctx.argv = [ctx.node, ctx.letta, '--new-agent', '-m', 'openai-compatible/stand-in'];
  try {
    connect(ctx);
    install(hook, ctx.home, ['letta']);
  } catch (err) {
    await ctx.standIn.close();
    await ctx.close();
    throw err;
  }
  return ctx;
}

// The name of a Letta event (event_type, not hook_event_name).
const nameOf = (ev) => ev.event_type;

// The records as the shared checks read them: Letta's event name under
// hook_event_name, and its session (the agent's id, which Stop does not name)
// under session_id.
function withSharedNames(records) {
  const first = records.find((r) => r.event && r.event.agent_id);
  const session = first ? first.event.agent_id : undefined;
  for (const r of records) {
    if (r.event) r.event = {...r.event, hook_event_name: r.event.event_type, session_id: session};
  }
  return records;
}

// Runs the scripted turns in the interactive UI: each prompt typed in and its
// Stop waited for, then /exit and SessionEnd. `mux` ('tmux') runs the agent
// inside a multiplexer of its own, configured by `muxConf`, within the
// recorded terminal. Resolves to the runner's result plus {exited, screen,
// outer, inner}.
async function runTuiSession({mux = null, muxConf = ''} = {}) {
  const ctx = await prepare();
  const s = await driveSession(ctx, async () => {
    const term = startTerminal({dir: ctx.home, name: 'outer', argv: ctx.argv, cwd: ctx.app, env: ctx.env, mux, muxConf});
    const {exited, screen} = await typePrompts(ctx, term, {ready: READY, turns: TURNS, quit: '/exit', stopMs: 120000, nameOf});
    return {exited, screen, outer: term.bytes(), inner: term.innerBytes()};
  });
  withSharedNames(s.records);
  return s;
}

module.exports = {prepare, runTuiSession, READY};
