'use strict';
// Qwen Code 0.24.4 driven through the scripted edit session
// (../lib/edit-session.js) in its interactive UI against the stand-in (an
// OpenAI-compatible endpoint on 127.0.0.1), with the hook command
// `quarvo-hook qwen` in ~/.qwen/settings.json recorded on its way to the real
// program.
const fs = require('node:fs');
const path = require('node:path');
const {install} = require('../lib/register.js');
const {driveSession} = require('../lib/session.js');
const {startTerminal} = require('../lib/terminal.js');
const {typePrompts} = require('../lib/prompts.js');
const {ROOT, TURNS, prepareHome, recordingEnv} = require('../lib/edit-session.js');

function binaries() {
  const {QWEN_BIN: qwen, QUARVO_HOOK_BIN: hook} = process.env;
  if (!qwen || !hook) throw new Error('QWEN_BIN and QUARVO_HOOK_BIN must be set (run tests/live/qwen/run.sh)');
  return {qwen, hook};
}

// Qwen Code's tools for the scripted session.
const call = (name, args) => ({tools: [{name, args}]});
const TOOLS = {
  write: (file, content) => call('write_file', {file_path: file, content}),
  edit: (file, old, now) => call('edit', {file_path: file, old_string: old, new_string: now}),
};

// The agent's environment, nothing of the test's own: the stand-in as the
// OpenAI-compatible provider; the recording hook first on PATH.
function agentEnv(ctx) {
  return {
    ...recordingEnv(ctx, `${path.dirname(process.execPath)}:/usr/local/bin:/usr/bin:/bin`),
    OPENAI_API_KEY: 'stand-in',
    OPENAI_BASE_URL: ctx.standIn.url,
    OPENAI_MODEL: 'stand-in',
  };
}

// A HOME with the link, the project folder, the recording hook first on PATH
// as quarvo-hook, the settings (OpenAI-compatible auth, no folder-trust
// question, the hooks block), and the stand-in started.
async function prepare() {
  const {qwen, hook} = binaries();
  const ctx = await prepareHome('quarvo-qwen-', ['.qwen'], TOOLS);
  Object.assign(ctx, {qwen, hook});
  ctx.env = agentEnv(ctx);
  fs.writeFileSync(path.join(ctx.home, '.qwen/settings.json'), JSON.stringify({
    security: {auth: {selectedType: 'openai'}, folderTrust: {enabled: false}},
  }, null, 2));
  // The hook registered as a user does, beside the settings already there.
  install(hook, ctx.home, ['qwen']);
  return ctx;
}

// Runs the session in the interactive UI (`qwen --yolo`): each prompt typed
// in and its Stop waited for, then /quit. `mux` ('tmux') runs the agent
// inside a multiplexer of its own, configured by `muxConf`, within the
// recorded terminal. Resolves to the runner's result plus {exited, screen,
// outer, inner}.
async function runTuiSession({mux = null, muxConf = ''} = {}) {
  const ctx = await prepare();
  return driveSession(ctx, async () => {
    const argv = [process.execPath, ctx.qwen, '--yolo'];
    const term = startTerminal({dir: ctx.home, name: 'outer', argv, cwd: ctx.app, env: ctx.env, mux, muxConf});
    const {exited, screen} = await typePrompts(ctx, term, {ready: /Type your message/, turns: TURNS, quit: '/quit', stopMs: 120000});
    return {exited, screen, outer: term.bytes(), inner: term.innerBytes()};
  });
}

module.exports = {prepare, runTuiSession, ROOT};
