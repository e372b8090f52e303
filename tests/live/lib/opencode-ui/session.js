'use strict';
// opencode 1.19.5 driven in its interactive UI through scripted sessions
// against the stand-in, with the project's plugin installed as the README
// says and `quarvo-hook` on PATH recording each call on its way to the real
// program (or missing, or hanging). Kilo Code CLI, a fork of opencode with
// the same plugin interface, is driven the same way (see `agent`).
const fs = require('node:fs');
const path = require('node:path');
const {makeSessionHome} = require('../home.js');
const {hungRuns, installHook, recordingEnv} = require('../hook-on-path.js');
const {readRecords, waitFor} = require('../records.js');
const {endProcessesWith} = require('../processes.js');
const {startTerminal} = require('../terminal.js');
const {sleep, typeTurns} = require('../prompts.js');
const {startStandIn, SUBAGENT_MARK} = require('../stream-stand-in.js');
const {install} = require('../register.js');
const {replyByTurn} = require('../stand-in.js');
const {handedOn} = require('../binaries.js');

const ROOT = path.resolve(__dirname, '../../../..');
const PLUGIN = path.join(ROOT, 'extensions/opencode/quarvo.js');

// What differs between opencode and its fork Kilo Code CLI: the program's
// command that the plugin runs in it, the variable run.sh hands the
// executable on in, the configuration folder under HOME and its file, the
// project's folder, and the environment that keeps it offline.
const OPENCODE = {
  command: 'opencode', binVar: 'OPENCODE_BIN', runner: 'tests/live/opencode/run.sh', schema: 'https://opencode.ai/config.json',
  configDir: '.config/opencode', configFile: 'opencode.json', projectDir: '.opencode',
  env: {OPENCODE_DISABLE_MODELS_FETCH: '1', OPENCODE_DISABLE_AUTOUPDATE: '1', OPENCODE_DISABLE_LSP_DOWNLOAD: '1'},
};

// The agent's executable and the hook binary, as run.sh hands them on.
const binaries = (agent = OPENCODE) => handedOn(agent.runner, {exe: agent.binVar, hook: 'QUARVO_HOOK_BIN'});

// Files in the project before the session starts.
const NOTES = ['# Notes', 'intro', ...Array.from({length: 8}, (_, i) => `line ${i + 3}`), 'outro', ''].join('\n');

// The model's replies, by turn; each is chosen by the number of tool results
// since the turn's prompt. `f(name)` is a file's absolute path; some calls
// name theirs relative to the project, as opencode allows. The model
// "stand-in" gets opencode's edit and write tools, a "gpt-" model its
// apply_patch instead.
function scriptFor(f) {
  const call = (name, input) => ({tools: [{name, input}]});
  return {
    main: [
      call('write', {filePath: f('hello.py'), content: "def greet(name):\n    return 'hi ' + name\n\nprint(greet('x'))\n"}),
      call('edit', {filePath: f('hello.py'), oldString: "return 'hi ' + name", newString: "return f'hello, {name}'  # ünïcode ✓ — ok"}),
      call('write', {filePath: f('hello.py'), content: "def greet(name):\n    return 'hey ' + name\n\nprint(greet('y'))\n"}),
      call('edit', {filePath: f('hello.py'), oldString: 'not in the file', newString: 'x'}),
      call('edit', {filePath: f('notes.md'), oldString: 'intro\nline 3\n', newString: 'Intro ✓\nline 3\nline 3½\n'}),
      call('edit', {filePath: 'new/rel.txt', oldString: '', newString: 'relative\n'}),
      call('task', {description: 'check notes', prompt: `${SUBAGENT_MARK} finish the notes`, subagent_type: 'general'}),
      {text: 'Done.'},
    ],
    subagent: [
      call('write', {filePath: f('check.txt'), content: 'checked\n'}),
      call('edit', {filePath: f('notes.md'), oldString: 'outro', newString: 'outro (checked)'}),
      {text: 'Checked.'},
    ],
    again: [
      call('edit', {filePath: f('hello.py'), oldString: "'hey '", newString: "'hey there, '"}),
      call('edit', {filePath: f('crlf.txt'), oldString: 'zwei', newString: 'zwei ✓'}),
      {text: 'Done.'},
    ],
    patch: [
      call('apply_patch', {patchText: `*** Begin Patch\n*** Add File: ${f('hello.py')}\n+a\n+b\n+c\n*** End Patch`}),
      call('apply_patch', {patchText: `*** Begin Patch\n*** Update File: ${f('hello.py')}\n@@\n a\n-b\n+bé ✓\n c\n*** Update File: ${f('notes.md')}\n@@\n # Notes\n-intro\n+Intro\n line 3\n*** End Patch`}),
      call('apply_patch', {patchText: `*** Begin Patch\n*** Update File: ${f('notes.md')}\n@@\n-not in the file\n+x\n*** End Patch`}),
      call('apply_patch', {patchText: '*** Begin Patch\n*** Delete File: hello.py\n*** End Patch'}),
      {text: 'Done.'},
    ],
    short: [
      call('write', {filePath: f('short.txt'), content: 'one\ntwo\n'}),
      {text: 'Done.'},
    ],
  };
}

// The plugin installed by `route`: 'plugin-dir' by `quarvo-hook install
// <command>` into ~/.config/opencode/plugin/, 'project' by `install --project`
// into the project's .opencode/plugin/, 'config' names it under `plugin` in
// opencode.json (for Kilo Code CLI: ~/.config/kilo/, .kilo/, kilo.json). The
// config also points the agent at the stand-in.
function configure(ctx, {agent, route, model}) {
  const dir = path.join(ctx.home, agent.configDir);
  fs.mkdirSync(path.join(dir, 'plugin'), {recursive: true});
  const {hook} = binaries(agent);
  if (route === 'plugin-dir') install(hook, ctx.home, [agent.command]);
  if (route === 'project') install(hook, ctx.home, ['--project', ctx.app, agent.command]);
  const installed = {
    'plugin-dir': path.join(dir, 'plugin/quarvo.js'),
    'project': path.join(ctx.app, agent.projectDir, 'plugin/quarvo.js'),
  }[route];
  if (installed && fs.readFileSync(installed, 'utf8') !== fs.readFileSync(PLUGIN, 'utf8')) {
    throw new Error(`install wrote ${installed} unlike ${PLUGIN}`);
  }
  const config = {
    ...(agent.schema ? {$schema: agent.schema} : {}),
    provider: {
      standin: {
        npm: '@ai-sdk/openai-compatible', name: 'Stand-in',
        options: {baseURL: ctx.standIn.url, apiKey: 'stand-in'},
        models: {[model]: {name: 'Stand-in', tool_call: true}},
      },
    },
    model: `standin/${model}`,
    small_model: `standin/${model}`,
    autoupdate: false,
    share: 'disabled',
    permission: {edit: 'allow', bash: 'allow'},
  };
  if (route === 'config') config.plugin = [PLUGIN];
  fs.writeFileSync(path.join(dir, agent.configFile), JSON.stringify(config, null, 2));
  // opencode installs its plugin package beside each configuration folder
  // at start; with no registry to reach, npm would retry for about 70 s.
  fs.writeFileSync(path.join(ctx.home, '.npmrc'), 'registry=http://127.0.0.1:9/\noffline=true\n');
}

// The agent's environment, nothing of the test's own: the recording hook's
// folder first on PATH, everything that would reach out switched off.
function agentEnv(ctx, agent) {
  return {...recordingEnv(ctx, '/usr/local/bin:/usr/bin:/bin'), ...agent.env};
}

const isIdle = (r) => r.event && r.event.hook === 'event' && r.event.input.type === 'session.idle' && !r.event.parentID;

// Runs one session in opencode's interactive UI: each of `turns` (names in
// the script) typed in as a prompt and let run to its end; with
// `deleteSession` the session deleted from the session list; then /exit.
// `mux` ('tmux' or 'screen') runs it inside that multiplexer, configured by
// `muxConf`, within the recorded terminal, recording opencode's own bytes
// there too.
// Resolves to {command, home, app, state, key, records, requests, outer,
// inner, exited, screen, turnMs, hung, close()}.
async function runSession({agent = OPENCODE, turns = ['main', 'again'], deleteSession = false, route = 'plugin-dir',
  model = 'stand-in', hook = 'record', mux = null, muxConf = ''} = {}) {
  const bins = binaries(agent);
  const ctx = {...await makeSessionHome('quarvo-opencode-'), hook: bins.hook};
  fs.writeFileSync(path.join(ctx.app, 'notes.md'), NOTES);
  fs.writeFileSync(path.join(ctx.app, 'crlf.txt'), 'Grüße\r\neins\r\nzwei\r\n');
  installHook(ctx, hook);
  const script = scriptFor((name) => path.join(ctx.app, name));
  const byTurn = replyByTurn(script);
  ctx.standIn = await startStandIn((where) => (where.subagent ? script.subagent[where.step] || {text: 'Checked.'} : byTurn(where)));
  configure(ctx, {agent, route, model});
  const env = agentEnv(ctx, agent);
  const term = startTerminal({dir: ctx.home, name: 'outer', argv: [bins.exe], cwd: ctx.app, env, mux, muxConf});
  // The end of a turn: the main session's idle reaches a recording hook; with
  // no recording, the stand-in's last reply of the turn and a pause.
  const finals = () => ctx.standIn.requests.filter((q) => q.where && q.where.kind === 'turn' && !q.where.subagent && q.reply && !q.reply.tools).length;
  const turnEnded = async (n) => {
    if (hook === 'record') return waitFor(ctx.rec, (rs) => rs.filter(isIdle).length >= n, `the end of turn ${n}`, 90000);
    for (let i = 0; i < 900 && finals() < n; i++) await sleep(100);
    if (finals() < n) throw new Error(`turn ${n} did not end`);
    // Then until no program has been started for 3 s (a hung one is ended
    // after 2 s).
    const starts = () => (fs.existsSync(path.join(ctx.rec, 'hung')) ? fs.statSync(path.join(ctx.rec, 'hung')).mtimeMs : 0);
    for (let i = 0; i < 300 && Date.now() - Math.max(starts(), Date.now() - 3000) < 3000; i++) await sleep(100);
  };
  let exited = false;
  let screen = '';
  let turnMs = [];
  let failure = null;
  try {
    await term.waitScreen(/ctrl\+p commands/, 'the prompt box', 90000);
    turnMs = await typeTurns(term, turns, turnEnded, {pause: 1000, settle: 500});
    if (deleteSession) {
      // The session list (ctrl+x l), then ctrl+d, and ctrl+d again to confirm.
      await sleep(1000);
      term.key('C-x');
      await sleep(300);
      term.type('l');
      await term.waitScreen(/delete ctrl\+d/, 'the session list');
      term.key('C-d');
      await sleep(1000);
      term.key('C-d');
      await waitFor(ctx.rec, (rs) => rs.some((r) => r.event && r.event.input && r.event.input.type === 'session.deleted'),
          'the session deleted', 30000);
      term.key('Escape');
    }
    await sleep(1000);
    screen = term.screen();
    term.type('/exit');
    await sleep(500);
    term.key('Enter');
    exited = await term.waitExit(30000);
  } catch (err) {
    failure = err;
    screen = screen || term.screen();
  }
  // Each hung program, and whether it was still there once the session was over.
  const hung = hungRuns(ctx.rec);
  term.kill();
  endProcessesWith(`AGENT_REC_DIR=${ctx.rec}`);
  await ctx.standIn.close();
  const result = {
    command: agent.command, home: ctx.home, app: ctx.app, state: ctx.state, key: ctx.key, close: ctx.close,
    records: readRecords(ctx.rec), requests: ctx.standIn.requests, exited, screen, turnMs, hung,
    outer: term.bytes(), inner: term.innerBytes(),
  };
  if (failure) {
    failure.message += `\nscreen:\n${screen}`;
    await ctx.close();
    throw failure;
  }
  return result;
}

module.exports = {binaries, runSession, OPENCODE, PLUGIN, ROOT};
