'use strict';
// Factory Droid 0.225.2 driven through a scripted session in its interactive
// UI against the stand-in, with the hook command recorded on its way to the
// real program: registered in settings.json as `quarvo-hook droid`, or as our
// Claude Code plugin installed from this repository's marketplace.
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const {makeHome} = require('../lib/home.js');
const {install} = require('../lib/register.js');
const {driveSession} = require('../lib/session.js');
const {startTerminal} = require('../lib/terminal.js');
const {typePrompts} = require('../lib/prompts.js');
const {startStandIn} = require('../lib/chat-stand-in.js');

const ROOT = path.resolve(__dirname, '../../..');
const RECORD_HOOK = path.join(ROOT, 'tests/live/lib/record-hook.sh');
const MODEL = 'custom:Stand-in-0';

function binaries() {
  const {DROID_BIN: droid, QUARVO_HOOK_BIN: hook} = process.env;
  if (!droid || !hook) throw new Error('DROID_BIN and QUARVO_HOOK_BIN must be set (run tests/live/droid/run.sh)');
  return {droid, hook};
}

const A = 'eins\nzwei\ndrei\n';
const A_EDITED = 'eins\nzweite Zeile — grün\ndrei\n';
// The whole file given again: its first and last lines changed, two apart.
const A_REPLACED = 'EINS\nzweite Zeile — grün\nDREI\n';

// The scripted tool calls, by turn ([turn:NAME] in the prompt), each reply
// chosen by the number of tool results since the prompt.
function scriptFor(app) {
  const f = (name) => path.join(app, name);
  const call = (name, args) => ({tools: [{name, args}]});
  return {
    edits: [
      call('Create', {file_path: f('a.txt'), content: A}),
      call('Edit', {file_path: f('a.txt'), old_str: 'zwei', new_str: 'zweite Zeile — grün'}),
      call('Create', {file_path: f('a.txt'), content: A_REPLACED}),
      call('Edit', {file_path: f('a.txt'), old_str: 'nicht vorhanden', new_str: 'x'}),
      call('Create', {file_path: f('b.txt'), content: 'alpha\nbeta\ngamma\n'}),
      call('Edit', {file_path: f('b.txt'), old_str: 'beta\n', new_str: 'BETA\nbeta zwei\n'}),
      {text: 'Done.'},
    ],
    again: [
      call('Edit', {file_path: f('b.txt'), old_str: 'gamma', new_str: 'gamma – drei'}),
      {text: 'Done.'},
    ],
  };
}
const TURNS = ['[turn:edits] do the scripted session', '[turn:again] once more'];


// The agent's environment, nothing of the test's own: offline (no login, no
// vendor services, no updates); the recording hook first on PATH.
function agentEnv(ctx) {
  return {
    PATH: `${ctx.bin}:/usr/local/bin:/usr/bin:/bin`,
    HOME: ctx.home,
    LANG: 'C.UTF-8',
    TERM: 'xterm-256color',
    FACTORY_AIRGAP_ENABLED: 'true',
    FACTORY_DROID_AUTO_UPDATE_ENABLED: 'false',
    AGENT_REC_DIR: ctx.rec,
    AGENT_REC_WORK: ctx.app,
    AGENT_REC_HOOK: ctx.hook,
  };
}

// What `droid plugin marketplace add ROOT` and `droid plugin install` do, as
// a user would: the marketplace is named in the first command's answer.
function installPlugin(ctx) {
  const run = (...args) => execFileSync(ctx.droid, args, {cwd: ctx.app, env: ctx.env, encoding: 'utf8', timeout: 60000});
  const added = run('plugin', 'marketplace', 'add', ROOT);
  const m = /marketplace: (\S+)/.exec(added);
  if (!m) throw new Error(`no marketplace named in: ${added}`);
  run('plugin', 'install', `quarvo-hook@${m[1]}`);
}

// A HOME with the link, the project folder, the recording hook first on PATH
// as quarvo-hook, the settings (the stand-in as the only model, the project
// trusted, and the hooks block unless `route` is 'plugin', which installs
// our Claude Code plugin instead), and the stand-in started.
async function prepare({route}) {
  const {droid, hook} = binaries();
  const h = await makeHome('quarvo-droid-');
  const ctx = {...h, droid, hook, app: path.join(h.home, 'app'), rec: path.join(h.home, 'rec'), bin: path.join(h.home, 'bin')};
  for (const dir of [ctx.app, ctx.rec, ctx.bin, path.join(h.home, '.factory')]) fs.mkdirSync(dir, {recursive: true});
  fs.symlinkSync(RECORD_HOOK, path.join(ctx.bin, 'quarvo-hook'));
  const script = scriptFor(ctx.app);
  ctx.standIn = await startStandIn((where) => {
    const turn = /\[turn:([a-z]+)\]/.exec(where.prompt);
    return (turn && script[turn[1]] && script[turn[1]][where.step]) || {text: 'Done.'};
  });
  ctx.env = agentEnv(ctx);
  try {
    if (route === 'plugin') installPlugin(ctx);
  } catch (err) {
    await ctx.standIn.close();
    await ctx.close();
    throw err;
  }
  const file = path.join(h.home, '.factory/settings.json');
  const settings = fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')) : {};
  Object.assign(settings, {
    customModels: [{model: 'stand-in', displayName: 'Stand-in', baseUrl: ctx.standIn.url, apiKey: 'stand-in', provider: 'generic-chat-completion-api'}],
    sessionDefaultSettings: {model: MODEL, autonomyMode: 'auto-high'},
    trustedFolders: {[ctx.app]: {trustedAt: new Date().toISOString()}},
  });
  fs.writeFileSync(file, JSON.stringify(settings, null, 2));
  // The hook registered as a user does, beside the settings already there.
  if (route !== 'plugin') install(hook, h.home, ['droid']);
  return ctx;
}

// Runs the session in the interactive UI: each prompt typed in and its Stop
// waited for, then /quit and both SessionEnd calls. `mux` ('tmux') runs the
// agent inside a multiplexer of its own, configured by `muxConf`, within the
// recorded terminal. Resolves to the runner's result plus {exited, screen,
// outer, inner}.
async function runTuiSession({route = 'settings', mux = null, muxConf = ''} = {}) {
  const ctx = await prepare({route});
  return driveSession(ctx, async () => {
    const term = startTerminal({dir: ctx.home, name: 'outer', argv: [ctx.droid], cwd: ctx.app, env: ctx.env, mux, muxConf});
    const {exited, screen} = await typePrompts(ctx, term, {ready: /\? for help/, turns: TURNS, quit: '/quit', stopMs: 90000, ends: 2});
    return {exited, screen, outer: term.bytes(), inner: term.innerBytes()};
  });
}

module.exports = {prepare, runTuiSession, ROOT};
