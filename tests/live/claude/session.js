'use strict';
// Claude Code 2.1.328 driven through whole scripted sessions against the
// stand-in, with the hook command `quarvo-hook claude` recorded on its way to
// the real program.
const {execFileSync, spawn} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const {makeHome} = require('../lib/home.js');
const {waitFor} = require('../lib/records.js');
const {driveSession} = require('../lib/session.js');
const {hookCommand} = require('../lib/register.js');
const {startTerminal} = require('../lib/terminal.js');
const {startStandIn, SUBAGENT_MARK} = require('./stand-in.js');
const {handedOn} = require('../lib/binaries.js');

const ROOT = path.resolve(__dirname, '../../..');
const RECORD_HOOK = path.join(ROOT, 'tests/live/lib/record-hook.sh');
const PLUGIN_DIR = path.join(ROOT, 'plugin');
// Create is no tool of Claude Code's but Factory Droid's, which installs the plugin too.
const EDIT_MATCHER = 'Edit|Write|MultiEdit|NotebookEdit|Create';
const EVENTS = ['SessionStart', 'UserPromptSubmit', 'PreToolUse', 'PostToolUse', 'Stop', 'SubagentStop', 'SessionEnd'];

// The agent's native executable and the hook binary, as run.sh hands them on.
const binaries = () => handedOn('tests/live/claude/run.sh', {claude: 'CLAUDE_BIN', hook: 'QUARVO_HOOK_BIN'});

// The `hooks` block of settings.json that the README shows.
function settingsHooks() {
  const hooks = {};
  for (const event of EVENTS) {
    const entry = {hooks: [{type: 'command', command: hookCommand('claude')}]};
    if (event === 'PreToolUse' || event === 'PostToolUse') entry.matcher = EDIT_MATCHER;
    hooks[event] = [entry];
  }
  return hooks;
}

// Files in the project before the session starts.
const NOTES = ['# Notes', 'TODO: intro', ...Array.from({length: 14}, (_, i) => `line ${i + 3}`), 'TODO: outro', 'end', ''].join('\n');
const NOTEBOOK = JSON.stringify({
  cells: [{cell_type: 'code', id: 'c1', metadata: {}, execution_count: null, outputs: [], source: ['print(1)']}],
  metadata: {}, nbformat: 4, nbformat_minor: 5,
}, null, 1) + '\n';

// The tool calls of the scripted session, by turn; each reply is chosen by the
// number of tool results since the turn's prompt. `app` is the project folder
// and `job` the background job's script.
function scriptFor(app, job) {
  const f = (name) => path.join(app, name);
  return {
    edits: [
      {tools: [{name: 'Write', input: {file_path: f('hello.py'), content: "def greet(name):\n    return 'hi ' + name\n\nprint(greet('x'))\n"}}]},
      {tools: [{name: 'Read', input: {file_path: f('hello.py')}}]},
      {tools: [{name: 'Edit', input: {file_path: f('hello.py'), old_string: "return 'hi ' + name", new_string: "return f'hello, {name}'  # ünïcode ✓ — ok", replace_all: false}}]},
      {tools: [{name: 'Write', input: {file_path: f('hello.py'), content: "print('rewritten')\n"}}]},
      {tools: [{name: 'Read', input: {file_path: f('notes.md')}}]},
      {tools: [{name: 'Edit', input: {file_path: f('notes.md'), old_string: 'TODO', new_string: 'DONE\nchecked:', replace_all: true}}]},
      {tools: [{name: 'ToolSearch', input: {query: 'select:NotebookEdit', max_results: 1}}]},
      {tools: [{name: 'Read', input: {file_path: f('analysis.ipynb')}}]},
      {tools: [{name: 'NotebookEdit', input: {notebook_path: f('analysis.ipynb'), cell_id: 'c1', new_source: 'print(2)', edit_mode: 'replace'}}]},
      {tools: [{name: 'Bash', input: {command: `sh ${job}`, description: 'long job', run_in_background: true}}]},
      {tools: [{name: 'Agent', input: {description: 'check', prompt: `${SUBAGENT_MARK} write the check file`, subagent_type: 'general-purpose', run_in_background: true}}]},
      {text: 'Done.'},
    ],
    subagent: [
      {tools: [{name: 'Write', input: {file_path: f('check.txt'), content: 'checked\n'}}]},
      {text: 'Done.'},
    ],
    tui: [
      {tools: [{name: 'Write', input: {file_path: f('tui.txt'), content: 'one\ntwo\n'}}]},
      {tools: [{name: 'Edit', input: {file_path: f('tui.txt'), old_string: 'two', new_string: 'zwei'}}]},
      {text: 'Done.'},
    ],
    after: [
      {tools: [{name: 'Read', input: {file_path: f('hello.py')}}]},
      {tools: [{name: 'Edit', input: {file_path: f('hello.py'), old_string: "'rewritten'", new_string: "'rewritten again'"}}]},
      {text: 'Done.'},
    ],
  };
}

// Resolves to what `promise` gives, or to 'timeout' after `ms`.
function within(promise, ms) {
  let timer;
  const late = new Promise((resolve) => (timer = setTimeout(() => resolve('timeout'), ms)));
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// The result messages in the agent's stream-json output, one per turn.
function resultsIn(output) {
  const messages = [];
  for (const line of output.split('\n')) {
    try {
      messages.push(JSON.parse(line));
    } catch {
      // a partial last line, or the agent's own text on stderr
    }
  }
  return messages.filter((m) => m && m.type === 'result');
}

const isEvent = (name) => (r) => r.event && r.event.hook_event_name === name;
const count = (records, name) => records.filter(isEvent(name)).length;
const API_KEY = 'sk-ant-api03-stand-in-0000000000000000000000000000';

// A HOME with the link, a project folder, the recording hook first on PATH
// and settings.json (with the hooks for the settings route); the stand-in
// started with the session's script. Resolves to the context the runners
// share.
async function prepare({route}) {
  const {claude, hook} = binaries();
  const h = await makeHome();
  const ctx = {
    ...h, claude, hook, route,
    app: path.join(h.home, 'app'),
    rec: path.join(h.home, 'rec'),
    bin: path.join(h.home, 'bin'),
    go: path.join(h.home, 'go'),
    job: path.join(h.home, 'job.sh'),
  };
  for (const dir of [ctx.app, ctx.rec, ctx.bin, path.join(h.home, '.claude')]) fs.mkdirSync(dir);
  fs.symlinkSync(RECORD_HOOK, path.join(ctx.bin, 'quarvo-hook'));
  fs.writeFileSync(path.join(ctx.app, 'notes.md'), NOTES);
  fs.writeFileSync(path.join(ctx.app, 'analysis.ipynb'), NOTEBOOK);
  // The background job lasts until the test lets it end (at most 60 s).
  fs.writeFileSync(ctx.job, `i=0\nwhile [ ! -e '${ctx.go}' ] && [ "$i" -lt 600 ]; do sleep 0.1; i=$((i + 1)); done\n`);
  const settings = route === 'settings' ? {hooks: settingsHooks()} : {};
  fs.writeFileSync(path.join(h.home, '.claude/settings.json'), JSON.stringify(settings, null, 2));
  // The interactive UI's first-run questions, answered: onboarding done, the
  // project folder trusted, the API key from the environment approved (the
  // agent keeps the key's last 20 characters).
  fs.writeFileSync(path.join(h.home, '.claude.json'), JSON.stringify({
    hasCompletedOnboarding: true,
    lastOnboardingVersion: '2.1.328',
    theme: 'dark',
    customApiKeyResponses: {approved: [API_KEY.slice(-20)], rejected: []},
    projects: {[ctx.app]: {hasTrustDialogAccepted: true}},
  }, null, 2));

  const script = scriptFor(ctx.app, ctx.job);
  ctx.standIn = await startStandIn(async (where) => {
    if (where.subagent) {
      // The subagent works only once the main turn has stopped, so that Stop
      // sees it running.
      if (where.step === 0) await waitFor(ctx.rec, (rs) => count(rs, 'Stop') >= 1, 'the first Stop');
      return script.subagent[where.step] || {text: 'Done.'};
    }
    const turn = /\[turn:([a-z-]+)\]/.exec(where.prompt);
    return (turn && script[turn[1]] && script[turn[1]][where.step]) || {text: 'Done.'};
  });
  ctx.env = agentEnv(ctx);
  ctx.args = ['--permission-mode', 'acceptEdits', '--allowedTools', 'Bash'];
  if (route === 'plugin-dir') ctx.args.push('--plugin-dir', PLUGIN_DIR);
  if (route === 'marketplace') {
    // What a user does with /plugin marketplace add and /plugin install.
    try {
      for (const args of [['plugin', 'marketplace', 'add', ROOT], ['plugin', 'install', 'quarvo-hook@quarvo']]) {
        execFileSync(ctx.claude, args, {cwd: ctx.app, env: ctx.env, stdio: 'pipe', timeout: 60000});
      }
    } catch (err) {
      await ctx.standIn.close();
      await ctx.close();
      throw err;
    }
  }
  return ctx;
}

// Runs `drive(ctx)` on a session prepared for `route` (see driveSession);
// the background job is let go in any case.
async function session(route, drive) {
  const ctx = await prepare({route});
  return driveSession(ctx, drive, () => fs.writeFileSync(ctx.go, ''));
}

// Runs the whole scripted session with `claude -p` reading prompts as
// stream-json: the first prompt's edits, a background job and a background
// subagent; Stop while both run; the subagent's and then the job's end (each
// a task notification, a prompt of its own); a second prompt with an edit;
// end of input, which ends the session. `short` runs only the interactive
// session's prompt instead. The hook is registered by `route`: 'settings'
// (settings.json), 'plugin-dir' (--plugin-dir) or 'marketplace' (the plugin
// installed from the repository's marketplace).
// Resolves to {home, app, state, key, records, requests, output, code, close()}.
function runPrintSession({route = 'settings', short = false} = {}) {
  return session(route, async (ctx) => {
    const args = ['-p', '--input-format', 'stream-json', '--output-format', 'stream-json', '--verbose', ...ctx.args];
    const child = spawn(ctx.claude, args, {cwd: ctx.app, env: ctx.env, stdio: ['pipe', 'pipe', 'pipe']});
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    const exited = new Promise((resolve) => child.on('close', (code, signal) => resolve(signal || code)));
    const prompt = (text) => child.stdin.write(JSON.stringify({type: 'user', message: {role: 'user', content: text}}) + '\n');
    try {
      if (short) {
        prompt('[turn:tui] write the file');
        await waitFor(ctx.rec, (rs) => count(rs, 'Stop') >= 1, 'Stop');
      } else {
        prompt('[turn:edits] make the greeting friendlier');
        // Stop with both tasks running, then the subagent's notification turn.
        await waitFor(ctx.rec, (rs) => count(rs, 'Stop') >= 2, 'the Stop after the subagent ended');
        fs.writeFileSync(ctx.go, '');
        await waitFor(ctx.rec, (rs) => count(rs, 'Stop') >= 3, 'the Stop after the job ended');
        prompt('[turn:after] once more');
        await waitFor(ctx.rec, (rs) => count(rs, 'Stop') >= 4, 'the Stop of the second prompt');
      }
      // Each turn ends with its result message; input that ends before the
      // last one is out can lose it.
      const results = () => resultsIn(output).length;
      const turns = short ? 1 : 4;
      for (let i = 0; i < 600 && results() < turns; i++) await new Promise((r) => setTimeout(r, 100));
      child.stdin.end();
      return {output, code: await within(exited, 60000)};
    } finally {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    }
  });
}

// Runs a short session in the agent's interactive UI: one prompt typed in
// that writes and edits a file, then /exit. `mux` ('tmux' or 'screen') runs
// the agent inside a terminal multiplexer of its own, configured by `muxConf`,
// within the recorded terminal; the agent's own bytes are recorded inside it
// as well. Resolves to the runner's result plus {outer, inner} typescripts
// as Buffers.
function runTuiSession({mux = null, muxConf = ''} = {}) {
  return session('settings', async (ctx) => {
    const argv = [ctx.claude, ...ctx.args];
    const env = {...ctx.env, TERM: 'xterm-256color'};
    const term = startTerminal({dir: ctx.home, name: 'outer', argv, cwd: ctx.app, env, mux, muxConf});
    let exited = false;
    try {
      await term.waitScreen(/accept edits on/, 'the prompt box');
      term.type('[turn:tui] write the file');
      await new Promise((r) => setTimeout(r, 500));
      term.key('Enter');
      await waitFor(ctx.rec, (rs) => count(rs, 'Stop') >= 1, 'Stop', 60000);
      await term.waitScreen(/accept edits on/, 'the prompt box again');
      term.type('/exit');
      await new Promise((r) => setTimeout(r, 500));
      term.key('Enter');
      exited = await term.waitExit(30000);
    } finally {
      term.kill();
    }
    return {exited, outer: term.bytes(), inner: term.innerBytes()};
  });
}

// The agent's environment, nothing of the test's own: the stand-in as the
// API; everything that would reach out switched off; the recording hook first
// on PATH.
function agentEnv({home, bin, standIn, rec, app, hook}) {
  return {
    PATH: `${bin}:/usr/local/bin:/usr/bin:/bin`,
    HOME: home,
    LANG: 'C.UTF-8',
    TERM: 'dumb',
    ANTHROPIC_BASE_URL: standIn.url,
    ANTHROPIC_API_KEY: API_KEY,
    CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1',
    DISABLE_AUTOUPDATER: '1',
    DISABLE_TELEMETRY: '1',
    DISABLE_ERROR_REPORTING: '1',
    DISABLE_BUG_COMMAND: '1',
    // SessionEnd hooks get 1.5 s in all by default; the recording wrapper
    // copies folders and may need more on a loaded machine.
    CLAUDE_CODE_SESSIONEND_HOOKS_TIMEOUT_MS: '15000',
    AGENT_REC_DIR: rec,
    AGENT_REC_WORK: app,
    AGENT_REC_HOOK: hook,
  };
}

module.exports = {binaries, prepare, resultsIn, runPrintSession, runTuiSession, settingsHooks, PLUGIN_DIR, ROOT};
