'use strict';
// Copilot CLI 1.0.102 driven through scripted sessions against the stand-in,
// with the hook command `quarvo-hook copilot` recorded on its way to the real
// program.
const fs = require('node:fs');
const path = require('node:path');
const {spawn} = require('node:child_process');
const {makeSessionHome} = require('../lib/home.js');
const {installHook, recordingEnv} = require('../lib/hook-on-path.js');
const {readRecords} = require('../lib/records.js');
const {driveSession} = require('../lib/session.js');
const {canonical, hookCommand, install} = require('../lib/register.js');
const {startTerminal} = require('../lib/terminal.js');
const {typePrompts} = require('../lib/prompts.js');
const {startStandIn, SUBAGENT_MARK} = require('../lib/chat-stand-in.js');
const {handedOn} = require('../lib/binaries.js');

const ROOT = path.resolve(__dirname, '../../..');
const EVENTS = ['SessionStart', 'UserPromptSubmit', 'PreToolUse', 'PostToolUse', 'PostToolUseFailure', 'Stop', 'SubagentStop', 'SessionEnd'];
const TOOL_EVENTS = ['PreToolUse', 'PostToolUse', 'PostToolUseFailure'];
const FILE_MATCHER = 'Edit|Write';

// The agent's executable, the hook binary and the unpacked package folder
// that every HOME shares, as run.sh hands them on.
const binaries = () => handedOn('tests/live/copilot/run.sh',
    {copilot: 'COPILOT_BIN', hook: 'QUARVO_HOOK_BIN', pkg: 'COPILOT_PKG_DIR'});

// The `hooks` block that the README shows, for settings.json and for a
// repository's .github/hooks/quarvo.json alike.
function hooksBlock() {
  const hooks = {};
  for (const event of EVENTS) {
    const entry = {hooks: [{type: 'command', command: hookCommand('copilot')}]};
    if (TOOL_EVENTS.includes(event)) entry.matcher = FILE_MATCHER;
    hooks[event] = [entry];
  }
  return {hooks};
}

// Files in the project before the session starts.
const NOTES = '# Notes\nalpha\nbeta\ngamma\n';
const HELLO = "def greet(name):\n    return 'hi ' + name\n\n\nprint(greet('x'))\n";
const HELLO_EDITED = "def greet(name):\n    return f'hello, {name}'  # ünïcode ✓ — ok\n\n\nprint(greet('x'))\n";
const HELLO_REPLACED = "def greet(who):\n    return f'hello, {name}'  # ünïcode ✓ — ok\n\n\nprint(greet('y'))\n";

// The scripted tool calls, by turn ([turn:NAME] in the prompt; `subagent` for
// the subagent's conversation); each reply is chosen by the number of tool
// results since the prompt. The `edits` turn is for a model with create/edit
// tools and ends with a subagent (task) that creates a file, `patch` is for a
// model that edits through apply_patch.
function scriptFor(app) {
  const f = (name) => path.join(app, name);
  const call = (name, args) => ({tools: [{name, args}]});
  return {
    edits: [
      call('create', {path: f('hello.py'), file_text: HELLO}),
      call('view', {path: f('hello.py')}),
      call('edit', {path: f('hello.py'), old_str: "return 'hi ' + name", new_str: "return f'hello, {name}'  # ünïcode ✓ — ok"}),
      // The whole file replaced; two lines apart differ.
      call('edit', {path: f('hello.py'), old_str: HELLO_EDITED, new_str: HELLO_REPLACED}),
      call('edit', {path: f('hello.py'), old_str: 'not in the file', new_str: 'x'}),
      call('create', {path: f('todo.md'), file_text: '- one\n- two\n'}),
      call('edit', {path: f('todo.md'), old_str: '- two\n', new_str: '- two\n- three\n'}),
      call('task', {name: 'checker', description: 'write the check file', prompt: `${SUBAGENT_MARK} write sub.txt`, agent_type: 'general-purpose', mode: 'sync'}),
      {text: 'Done.'},
    ],
    subagent: [
      call('create', {path: f('sub.txt'), file_text: 'from the subagent\n'}),
      {text: 'Sub done.'},
    ],
    again: [
      call('edit', {path: f('hello.py'), old_str: "greet('y')", new_str: "greet('z')"}),
      {text: 'Done.'},
    ],
    patch: [
      call('apply_patch', `*** Begin Patch\n*** Add File: ${f('added.txt')}\n+one\n+twö\n*** Update File: ${f('notes.md')}\n@@\n # Notes\n-alpha\n+ALPHA\n beta\n@@\n-gamma\n+GAMMA\n*** End Patch\n`),
      call('apply_patch', `*** Begin Patch\n*** Update File: ${f('notes.md')}\n@@\n-not there\n+x\n*** End Patch\n`),
      {text: 'Done.'},
    ],
  };
}

// Events of the session itself, not of a subagent (whose Stop ends only its
// own turn).
const isEvent = (name) => (r) => r.event && r.event.hook_event_name === name && !r.event.agent_id;

// The agent's environment, nothing of the test's own: the stand-in as the
// model provider, offline, no updates; the recording hook first on PATH.
function agentEnv(ctx) {
  return {
    ...recordingEnv(ctx, '/usr/local/bin:/usr/bin:/bin'),
    COPILOT_HOME: path.join(ctx.home, '.copilot'),
    COPILOT_PROVIDER_BASE_URL: ctx.standIn.url,
    COPILOT_PROVIDER_TYPE: 'openai',
    COPILOT_PROVIDER_WIRE_API: 'completions',
    COPILOT_MODEL: ctx.model,
    COPILOT_OFFLINE: 'true',
    COPILOT_AUTO_UPDATE: 'false',
    // The project folder trusted without the dialog (which also loads the
    // project's .github/hooks); --allow-all on the command line lets every
    // tool run without asking.
    COPILOT_ALLOW_ALL: 'true',
  };
}

// A HOME with the link, a project folder, the recording hook first on PATH,
// the hooks registered by `quarvo-hook install` along `route` ('settings':
// ~/.copilot/settings.json, 'repository': the project's
// .github/hooks/quarvo.json, with --project), the package folder
// shared, and the stand-in started. Resolves to the context the runners share.
async function prepare({route, model}) {
  const {copilot, hook, pkg} = binaries();
  const ctx = {...await makeSessionHome('quarvo-copilot-', ['.copilot', '.cache/copilot']), copilot, hook, model};
  fs.symlinkSync(pkg, path.join(ctx.home, '.cache/copilot/pkg'));
  installHook(ctx, 'record');
  fs.writeFileSync(path.join(ctx.app, 'notes.md'), NOTES);
  install(hook, ctx.home, route === 'settings' ? ['copilot'] : ['--project', ctx.app, 'copilot']);
  const file = route === 'settings' ? path.join(ctx.home, '.copilot/settings.json') : path.join(ctx.app, '.github/hooks/quarvo.json');
  // What install wrote registers what the README's block does.
  if (canonical(JSON.parse(fs.readFileSync(file, 'utf8'))) !== canonical(hooksBlock())) {
    throw new Error(`install wrote ${file} unlike the README's block:\n${fs.readFileSync(file, 'utf8')}`);
  }
  const script = scriptFor(ctx.app);
  ctx.standIn = await startStandIn((where) => {
    if (where.subagent) return script.subagent[where.step] || {text: 'Sub done.'};
    const turn = /\[turn:([a-z]+)\]/.exec(where.prompt);
    return (turn && script[turn[1]] && script[turn[1]][where.step]) || {text: 'Done.'};
  });
  ctx.env = agentEnv(ctx);
  return ctx;
}

// Runs `drive(ctx)` on a session prepared with `options` (see driveSession).
async function session(options, drive) {
  return driveSession(await prepare(options), drive);
}

// The prompts of a session by name: `edits` then `again` for the create/edit
// tools (model gpt-4.1), `patch` for the patch tool (model gpt-5.4).
const PROMPTS = {
  edits: {model: 'gpt-4.1', turns: ['[turn:edits] make the greeting friendlier', '[turn:again] once more']},
  patch: {model: 'gpt-5.4', turns: ['[turn:patch] add a file and touch the notes']},
};

// Runs a session in the agent's interactive UI: each prompt typed in and its
// Stop waited for, then /exit. `mux` ('tmux' or 'screen') runs the agent
// inside a multiplexer of its own, configured by `muxConf`, within the
// recorded terminal; the agent's own bytes are recorded inside it as well.
// Resolves to the runner's result plus {exited, outer, inner} (typescripts as
// Buffers).
function runTuiSession({prompts = 'edits', route = 'settings', mux = null, muxConf = ''} = {}) {
  const {model, turns} = PROMPTS[prompts];
  return session({route, model}, async (ctx) => {
    const argv = [ctx.copilot, '--allow-all'];
    const term = startTerminal({dir: ctx.home, name: 'outer', argv, cwd: ctx.app, env: ctx.env, mux, muxConf});
    const {exited, screen} = await typePrompts(ctx, term, {ready: /Allow All/, turns, quit: '/exit', stopMs: 60000, endMs: 10000, own: (r) => !r.event.agent_id});
    return {
      exited, screen,
      outer: term.bytes(),
      inner: term.innerBytes(),
    };
  });
}

// Runs the same prompts with `copilot -p`, one process per prompt, the later
// ones resuming the session: no terminal at all.
function runPrintSession({prompts = 'edits', route = 'settings'} = {}) {
  const {model, turns} = PROMPTS[prompts];
  return session({route, model}, async (ctx) => {
    const codes = [];
    let output = '';
    let sessionId = null;
    for (const text of turns) {
      const args = ['-p', text, '--allow-all'];
      if (sessionId) args.push('--resume', sessionId);
      const child = spawn(ctx.copilot, args, {cwd: ctx.app, env: ctx.env, stdio: ['ignore', 'pipe', 'pipe']});
      child.stdout.on('data', (d) => (output += d));
      child.stderr.on('data', (d) => (output += d));
      const timer = setTimeout(() => child.kill('SIGKILL'), 90000);
      codes.push(await new Promise((resolve) => child.on('close', (code, signal) => resolve(signal || code))));
      clearTimeout(timer);
      const start = readRecords(ctx.rec).find(isEvent('SessionStart'));
      sessionId = start && start.event.session_id;
    }
    return {codes, output};
  });
}

module.exports = {binaries, hooksBlock, prepare, runPrintSession, runTuiSession, ROOT};
