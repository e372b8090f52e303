'use strict';
// Factory Droid 0.225.2 driven through the scripted edit session
// (../lib/edit-session.js) in its interactive UI against the stand-in, with
// the hook command recorded on its way to the real program: registered in
// settings.json as `quarvo-hook droid`, or as our Claude Code plugin installed
// from this repository's marketplace.
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const {install} = require('../lib/register.js');
const {ROOT, prepareHome, recordingEnv, runInUi} = require('../lib/edit-session.js');
const {handedOn} = require('../lib/binaries.js');

const MODEL = 'custom:Stand-in-0';

const binaries = () => handedOn('tests/live/droid/run.sh', {droid: 'DROID_BIN', hook: 'QUARVO_HOOK_BIN'});

// Droid's tools for the scripted session.
const call = (name, args) => ({tools: [{name, args}]});
const TOOLS = {
  write: (file, content) => call('Create', {file_path: file, content}),
  edit: (file, old, now) => call('Edit', {file_path: file, old_str: old, new_str: now}),
};

// The agent's environment, nothing of the test's own: offline (no login, no
// vendor services, no updates); the recording hook first on PATH.
function agentEnv(ctx) {
  return {
    ...recordingEnv(ctx, '/usr/local/bin:/usr/bin:/bin'),
    FACTORY_AIRGAP_ENABLED: 'true',
    FACTORY_DROID_AUTO_UPDATE_ENABLED: 'false',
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
  const ctx = await prepareHome('quarvo-droid-', ['.factory'], TOOLS);
  Object.assign(ctx, {droid, hook});
  ctx.env = agentEnv(ctx);
  try {
    if (route === 'plugin') installPlugin(ctx);
  } catch (err) {
    await ctx.standIn.close();
    await ctx.close();
    throw err;
  }
  const file = path.join(ctx.home, '.factory/settings.json');
  const settings = fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')) : {};
  Object.assign(settings, {
    customModels: [{model: 'stand-in', displayName: 'Stand-in', baseUrl: ctx.standIn.url, apiKey: 'stand-in', provider: 'generic-chat-completion-api'}],
    sessionDefaultSettings: {model: MODEL, autonomyMode: 'auto-high'},
    trustedFolders: {[ctx.app]: {trustedAt: new Date().toISOString()}},
  });
  fs.writeFileSync(file, JSON.stringify(settings, null, 2));
  // The hook registered as a user does, beside the settings already there.
  if (route !== 'plugin') install(hook, ctx.home, ['droid']);
  return ctx;
}

// Droid's interactive UI on a prepared session: its command, its prompt box
// and its way out.
const ui = (ctx) => ({argv: [ctx.droid], ready: /\? for help/, quit: '/quit'});

// Runs the session in the interactive UI: each prompt typed in and its Stop
// waited for, then /quit and both SessionEnd calls. `mux` ('tmux') runs the
// agent inside a multiplexer of its own, configured by `muxConf`, within the
// recorded terminal. Resolves to the runner's result plus {exited, screen,
// outer, inner}.
async function runTuiSession({route = 'settings', mux = null, muxConf = ''} = {}) {
  const ctx = await prepare({route});
  return runInUi(ctx, {...ui(ctx), stopMs: 90000, ends: 2, mux, muxConf});
}

module.exports = {prepare, runTuiSession, ui, ROOT};
