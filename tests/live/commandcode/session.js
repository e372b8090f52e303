'use strict';
// Command Code 1.64.0 driven through the scripted edit session
// (../lib/edit-session.js) in its interactive UI against the stand-in (an
// OpenAI-compatible provider of its own on 127.0.0.1, its "bring your own
// key" mode, local only), with the hook command `quarvo-hook commandcode` in
// ~/.commandcode/settings.json (by `quarvo-hook install`) recorded on its way
// to the real program.
const fs = require('node:fs');
const path = require('node:path');
const {install} = require('../lib/register.js');
const {driveSession} = require('../lib/session.js');
const {startTerminal} = require('../lib/terminal.js');
const {typePrompts} = require('../lib/prompts.js');
const {ROOT, TURNS, prepareHome, recordingEnv} = require('../lib/edit-session.js');

// The agent's entry and the Node (>= 22) that runs it.
function binaries() {
  const {COMMANDCODE_BIN: cmdcode, COMMANDCODE_NODE: node, QUARVO_HOOK_BIN: hook} = process.env;
  if (!cmdcode || !node || !hook) {
    throw new Error('COMMANDCODE_BIN, COMMANDCODE_NODE and QUARVO_HOOK_BIN must be set (run tests/live/commandcode/run.sh)');
  }
  return {cmdcode, node, hook};
}

// Command Code's file tools for the scripted session.
const call = (name, args) => ({tools: [{name, args}]});
const TOOLS = {
  write: (file, content) => call('write_file', {file_path: file, content}),
  edit: (file, old, now) => call('edit_file', {file_path: file, old_string: old, new_string: now}),
};

// The agent's environment, nothing of the test's own: the stand-in's key by
// the variable providers.json names, a placeholder for Command Code's own
// account key (nothing checks it in local-only mode), no vendor traffic; the
// recording hook first on PATH.
function agentEnv(ctx) {
  return {
    ...recordingEnv(ctx, `${path.dirname(ctx.node)}:/usr/local/bin:/usr/bin:/bin`),
    MOCK_API_KEY: 'stand-in',
    COMMAND_CODE_API_KEY: 'stand-in',
    CMD_LOCAL_ONLY: '1',
  };
}

// The command line of the interactive UI: the stand-in's model, every tool
// allowed, the folder trusted, no onboarding, no update check.
const argvOf = (ctx) => [ctx.node, ctx.cmdcode, '--local-only', '-m', 'mock/stand-in', '--yolo', '--trust',
  '--skip-onboarding', '--no-auto-update'];

// A HOME with the link, the project folder, the recording hook first on PATH
// as quarvo-hook, the provider (the stand-in) and the hooks block.
async function prepare() {
  const {cmdcode, node, hook} = binaries();
  const ctx = await prepareHome('quarvo-commandcode-', ['.commandcode'], TOOLS);
  Object.assign(ctx, {cmdcode, node, hook});
  ctx.env = agentEnv(ctx);
  writeProvider(ctx);
  // The hook registered as a user does.
  ctx.installed = install(hook, ctx.home, ['commandcode']);
  return ctx;
}

// The stand-in as Command Code's provider "mock" (its key must be a
// variable's name).
function writeProvider(ctx) {
  fs.writeFileSync(path.join(ctx.home, '.commandcode/providers.json'), JSON.stringify({
    provider: {mock: {baseURL: ctx.standIn.url, apiKey: '$MOCK_API_KEY', models: {'stand-in': {name: 'stand-in'}}}},
  }, null, 2));
}

// Runs the session in the interactive UI: each prompt typed in and its Stop
// waited for, then /exit (Command Code sends nothing at exit). `mux` ('tmux')
// runs the agent inside a multiplexer of its own, configured by `muxConf`,
// within the recorded terminal. Resolves to the runner's result plus
// {exited, screen, outer, inner, installed} (what install printed).
async function runTuiSession({mux = null, muxConf = ''} = {}) {
  const ctx = await prepare();
  return driveSession(ctx, async () => {
    const term = startTerminal({dir: ctx.home, name: 'outer', argv: argvOf(ctx), cwd: ctx.app, env: ctx.env, mux, muxConf});
    const {exited, screen} = await typePrompts(ctx, term, {ready: READY, turns: TURNS, quit: '/exit', stopMs: 120000, ends: 0, endMs: 0});
    return {exited, screen, outer: term.bytes(), inner: term.innerBytes(), installed: ctx.installed};
  });
}

// The prompt box, ready for a prompt.
const READY = /Ask your question/;

module.exports = {prepare, runTuiSession, argvOf, writeProvider, READY, ROOT};
