'use strict';
// Qwen Code 0.24.4 driven through a scripted session in its interactive UI
// against the stand-in (an OpenAI-compatible endpoint on 127.0.0.1), with the
// hook command `quarvo-hook qwen` in ~/.qwen/settings.json recorded on its way
// to the real program.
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

function binaries() {
  const {QWEN_BIN: qwen, QUARVO_HOOK_BIN: hook} = process.env;
  if (!qwen || !hook) throw new Error('QWEN_BIN and QUARVO_HOOK_BIN must be set (run tests/live/qwen/run.sh)');
  return {qwen, hook};
}

const A = 'eins\nzwei\ndrei\n';
// The whole file written again: its first and last lines changed, two apart.
const A_REPLACED = 'EINS\nzweite Zeile — grün\nDREI\n';

// The scripted tool calls, by turn ([turn:NAME] in the prompt), each reply
// chosen by the number of tool results since the prompt: every tool call is
// a model request of its own, so the first turn has seven.
function scriptFor(app) {
  const f = (name) => path.join(app, name);
  const call = (name, args) => ({tools: [{name, args}]});
  return {
    edits: [
      call('write_file', {file_path: f('a.txt'), content: A}),
      call('edit', {file_path: f('a.txt'), old_string: 'zwei', new_string: 'zweite Zeile — grün'}),
      call('write_file', {file_path: f('a.txt'), content: A_REPLACED}),
      call('edit', {file_path: f('a.txt'), old_string: 'nicht vorhanden', new_string: 'x'}),
      call('write_file', {file_path: f('b.txt'), content: 'alpha\nbeta\ngamma\n'}),
      call('edit', {file_path: f('b.txt'), old_string: 'beta\n', new_string: 'BETA\nbeta zwei\n'}),
      {text: 'Done.'},
    ],
    again: [
      call('edit', {file_path: f('b.txt'), old_string: 'gamma', new_string: 'gamma – drei'}),
      {text: 'Done.'},
    ],
  };
}
const TURNS = ['[turn:edits] do the scripted session', '[turn:again] once more'];


// The agent's environment, nothing of the test's own: the stand-in as the
// OpenAI-compatible provider; the recording hook first on PATH.
function agentEnv(ctx) {
  return {
    PATH: `${ctx.bin}:${path.dirname(process.execPath)}:/usr/local/bin:/usr/bin:/bin`,
    HOME: ctx.home,
    LANG: 'C.UTF-8',
    TERM: 'xterm-256color',
    OPENAI_API_KEY: 'stand-in',
    OPENAI_BASE_URL: ctx.standIn.url,
    OPENAI_MODEL: 'stand-in',
    AGENT_REC_DIR: ctx.rec,
    AGENT_REC_WORK: ctx.app,
    AGENT_REC_HOOK: ctx.hook,
  };
}

// A HOME with the link, the project folder, the recording hook first on PATH
// as quarvo-hook, the settings (OpenAI-compatible auth, no folder-trust
// question, the hooks block), and the stand-in started.
async function prepare() {
  const {qwen, hook} = binaries();
  const h = await makeHome('quarvo-qwen-');
  const ctx = {...h, qwen, hook, app: path.join(h.home, 'app'), rec: path.join(h.home, 'rec'), bin: path.join(h.home, 'bin')};
  for (const dir of [ctx.app, ctx.rec, ctx.bin, path.join(h.home, '.qwen')]) fs.mkdirSync(dir, {recursive: true});
  fs.symlinkSync(RECORD_HOOK, path.join(ctx.bin, 'quarvo-hook'));
  const script = scriptFor(ctx.app);
  ctx.standIn = await startStandIn((where) => {
    const turn = /\[turn:([a-z]+)\]/.exec(where.prompt);
    return (turn && script[turn[1]] && script[turn[1]][where.step]) || {text: 'Done.'};
  });
  ctx.env = agentEnv(ctx);
  fs.writeFileSync(path.join(h.home, '.qwen/settings.json'), JSON.stringify({
    security: {auth: {selectedType: 'openai'}, folderTrust: {enabled: false}},
  }, null, 2));
  // The hook registered as a user does, beside the settings already there.
  install(hook, h.home, ['qwen']);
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
