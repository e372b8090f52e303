'use strict';
// Cline CLI 3.0.65 driven through the scripted edit session
// (../lib/edit-session.js) in its interactive UI against the stand-in (an
// OpenAI-compatible endpoint on 127.0.0.1, set with `cline auth`), with the
// hook files that `quarvo-hook install cline` writes into ~/.cline/hooks
// recorded on their way to the real program. Cline's events name themselves
// by `hookName`; each record's event also carries the names the shared
// checks read (hook_event_name, session_id).
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const {install} = require('../lib/register.js');
const {driveSession} = require('../lib/session.js');
const {startTerminal} = require('../lib/terminal.js');
const {sleep} = require('../lib/prompts.js');
const {readRecords, waitFor} = require('../lib/records.js');
const {ROOT, TURNS, prepareHome, recordingEnv} = require('../lib/edit-session.js');

function binaries() {
  const {CLINE_BIN: cline, QUARVO_HOOK_BIN: hook} = process.env;
  if (!cline || !hook) throw new Error('CLINE_BIN and QUARVO_HOOK_BIN must be set (run tests/live/cline/run.sh)');
  return {cline, hook};
}

// Cline's one file tool: no old_text creates (or writes) the file whole.
const call = (name, args) => ({tools: [{name, args}]});
const TOOLS = {
  write: (file, content) => call('editor', {path: file, new_text: content}),
  edit: (file, old, now) => call('editor', {path: file, old_text: old, new_text: now}),
};

// The hook file's name for each hookName, and the names the shared checks read.
const FILE_OF = {
  agent_start: 'TaskStart', agent_end: 'TaskComplete', session_shutdown: 'SessionShutdown',
  tool_call: 'PreToolUse', tool_result: 'PostToolUse',
};
const SHARED_NAME = {agent_start: 'UserPromptSubmit', agent_end: 'Stop'};

function withSharedNames(records) {
  for (const r of records) {
    const ev = r.event;
    if (!ev) continue;
    const tool = ev.tool_call || ev.tool_result;
    Object.defineProperties(ev, {
      file: {value: FILE_OF[ev.hookName]},
      hook_event_name: {value: SHARED_NAME[ev.hookName] || FILE_OF[ev.hookName] || ev.hookName},
      session_id: {value: ev.taskId},
      tool_name: {value: tool && tool.name},
    });
  }
  return records;
}

// The UI's prompt box, and the notices it opens with (the first cline of a
// HOME "Try ClinePass", the next "Introducing Cline Desktop"): Escape closes
// one; any other key typed into it is lost, Enter opens a web page.
const READY = /Auto-approve/;
const NOTICE = /Press Enter to open, any other key to close/;

// The agent's environment, nothing of the test's own.
function agentEnv(ctx) {
  return recordingEnv(ctx, `${path.dirname(process.execPath)}:/usr/local/bin:/usr/bin:/bin`);
}

// A HOME with the link, the project folder, the recording hook first on PATH
// as quarvo-hook, the stand-in as Cline's provider (`cline auth`, offline),
// and the hook files written by install.
async function prepare() {
  const {cline, hook} = binaries();
  const ctx = await prepareHome('quarvo-cline-', ['.cline'], TOOLS);
  Object.assign(ctx, {cline, hook});
  ctx.env = agentEnv(ctx);
  execFileSync(cline, ['auth', '-p', 'openai', '-k', 'sk-local', '-m', 'stand-in', '-b', ctx.standIn.url],
      {env: ctx.env, cwd: ctx.app, stdio: ['ignore', 'pipe', 'pipe'], timeout: 60000});
  ctx.installed = install(hook, ctx.home, ['cline']);
  return ctx;
}

// How many records are of hookName `name`.
const count = (rs, name) => rs.filter((r) => r.event && r.event.hookName === name).length;

// In `term`: waits for the UI, closes its first notice (Escape), types each of
// `turns`, waiting up to `stopMs` for its TaskComplete, then Ctrl-D.
async function typeTurns(ctx, term, turns, {stopMs = 120000, done = 0} = {}) {
  await term.waitScreen(READY, 'the UI', 90000);
  await sleep(2000);
  for (let i = 0; i < 3 && NOTICE.test(term.screen()); i++) {
    term.key('Escape');
    await sleep(1000);
  }
  await term.waitScreen({test: (s) => READY.test(s) && !NOTICE.test(s)}, 'the notices closed');
  await sleep(1000);
  for (const [i, text] of turns.entries()) {
    term.type(text);
    await sleep(300);
    term.key('Enter');
    await waitFor(ctx.rec, (rs) => count(rs, 'agent_end') > done + i, `TaskComplete ${done + i + 1}`, stopMs)
        .catch((err) => {
          throw new Error(`${err.message}; screen:\n${term.screen()}`);
        });
    await sleep(1000);
  }
  term.key('C-d');
  return term.waitExit(30000);
}

// Runs the session in the interactive UI: each prompt typed in and its
// TaskComplete waited for, then Ctrl-D. `mux` ('tmux') runs the agent inside
// a multiplexer of its own within the recorded terminal. `second` then starts
// cline again while the first one's hub daemon runs and types `second.turns`
// there. The hub daemon is ended at the end whatever happens (driveSession
// ends every process with the run's environment). Resolves to the runner's
// result plus {exited, screen, outer, inner, second: {exited, outer}}.
async function runTuiSession({mux = null, muxConf = '', second = null} = {}) {
  const ctx = await prepare();
  return driveSession(ctx, async () => {
    const argv = [ctx.cline];
    const term = startTerminal({dir: ctx.home, name: 'outer', argv, cwd: ctx.app, env: ctx.env, mux, muxConf});
    let exited = false;
    let screen = '';
    try {
      exited = await typeTurns(ctx, term, TURNS);
      if (!exited) screen = term.screen();
    } finally {
      screen = screen || term.screen();
      term.kill();
    }
    const out = {exited, screen, outer: term.bytes(), inner: term.innerBytes(), installed: ctx.installed};
    if (second) {
      const before = fs.readdirSync(ctx.rec).length;
      const t2 = startTerminal({dir: ctx.home, name: 'second', argv, cwd: ctx.app, env: ctx.env});
      let exited2 = false;
      try {
        exited2 = await typeTurns(ctx, t2, second.turns, {done: count(readRecords(ctx.rec), 'agent_end')});
      } finally {
        out.second = {exited: exited2, screen: t2.screen(), outer: t2.bytes(), from: before};
        t2.kill();
      }
    }
    return out;
  }).then((s) => ({...s, records: withSharedNames(s.records)}));
}

module.exports = {FILE_OF, READY, prepare, runTuiSession, typeTurns, withSharedNames, ROOT};
