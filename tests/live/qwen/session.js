'use strict';
// Qwen Code 0.24.4 driven through the scripted edit session
// (../lib/edit-session.js) in its interactive UI against the stand-in (an
// OpenAI-compatible endpoint on 127.0.0.1), with the hook command
// `quarvo-hook qwen` in ~/.qwen/settings.json recorded on its way to the real
// program.
const fs = require('node:fs');
const path = require('node:path');
const {install} = require('../lib/register.js');
const {ROOT, prepareHome, recordingEnv, runInUi} = require('../lib/edit-session.js');
const {handedOn} = require('../lib/binaries.js');

const binaries = () => handedOn('tests/live/qwen/run.sh', {qwen: 'QWEN_BIN', hook: 'QUARVO_HOOK_BIN'});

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

// Qwen Code's interactive UI (`qwen --yolo`) on a prepared session: its
// command, its prompt box and its way out.
const ui = (ctx) => ({argv: [process.execPath, ctx.qwen, '--yolo'], ready: /Type your message/, quit: '/quit'});

// Runs the session in the interactive UI: each prompt typed in and its Stop
// waited for, then /quit. `mux` ('tmux') runs the agent inside a multiplexer
// of its own, configured by `muxConf`, within the recorded terminal. Resolves
// to the runner's result plus {exited, screen, outer, inner}.
async function runTuiSession({mux = null, muxConf = ''} = {}) {
  const ctx = await prepare();
  return runInUi(ctx, {...ui(ctx), stopMs: 120000, mux, muxConf});
}

module.exports = {prepare, runTuiSession, ui, ROOT};
