'use strict';
// An agent's interactive UI with the hook registered (by `quarvo-hook
// install`, as a user does) and the program missing from the agent's PATH, as
// after the package is removed or for an agent started from a desktop
// launcher: the agent must work as if no hook were registered. Agent-neutral.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {driveSession} = require('./session.js');
const {startTerminal} = require('./terminal.js');

// What an agent shows when a hook's command fails: the shell's "not found",
// a failed, errored or blocking hook, a denied tool, an exit status.
const TROUBLE = /not found|Exit 127|exit code 127|hook[^\n]{0,80}(fail|error|denied|block)|(fail|error|denied|block)[^\n]{0,80}hook|quarvo-hook:/i;

// The lines of `text` that show hook trouble.
const troubleIn = (text) => text.split('\n').filter((line) => TROUBLE.test(line));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(what, fn, ms) {
  const deadline = Date.now() + ms;
  for (;;) {
    if (fn()) return;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(200);
  }
}

// The bytes of a terminal's typescript as plain text: script(1)'s own first
// and last lines and the escape sequences out.
function plainText(bytes) {
  return bytes.toString('utf8')
    .replace(/^Script started on [^\n]*\n/, '')
    .replace(/\nScript done on [^\n]*\n?$/, '')
    .replace(/\x1b\][^\x07\x1b]*(\x07|\x1b\\)/g, '')
    .replace(/\x1b\[[0-9;?<>=!]*[ -/]*[@-~]/g, '')
    .replace(/\x1b[P_^X][^\x1b]*\x1b\\/g, '')
    .replace(/\x1b./g, '')
    .replace(/\r/g, '\n');
}

// Runs one prompt in the agent's UI on the session `ctx` made by the agent's
// own `prepare` (its HOME, project `ctx.app`, stand-in `ctx.standIn`, the hook
// registered, ctx.bin first on PATH): the program is taken off PATH
// (ctx.bin/quarvo-hook removed), `argv` started in the project, `prompt` typed
// once `ready` shows, and the turn waited for until every file of `edited`
// ({name: content}) holds its content and `ready` shows again; then `quit`
// typed. Resolves to {exited, screen (the last screen before quitting), text
// (all the terminal got, as plain text), requests, files ({name: content or
// null})}.
async function runWithoutProgram(ctx, {argv, env = ctx.env, ready, prompt, quit, edited, ms = 90000}) {
  fs.rmSync(path.join(ctx.bin, 'quarvo-hook'), {force: true});
  const read = (name) => {
    try {
      return fs.readFileSync(path.join(ctx.app, name), 'utf8');
    } catch {
      return null;
    }
  };
  return driveSession(ctx, async () => {
    const term = startTerminal({dir: ctx.home, name: 'outer', argv, cwd: ctx.app, env});
    let exited = false;
    let screen = '';
    try {
      await term.waitScreen(ready, 'the prompt box');
      term.type(prompt);
      await sleep(400);
      term.key('Enter');
      await until('the edits on disk', () => Object.entries(edited).every(([n, c]) => read(n) === c), ms)
        .catch((err) => {
          throw new Error(`${err.message}; screen:\n${term.screen()}`);
        });
      await sleep(1500);
      await term.waitScreen(ready, 'the prompt box again');
      screen = term.screen();
      term.type(quit);
      await sleep(300);
      term.key('Enter');
      exited = await term.waitExit(30000);
    } finally {
      term.kill();
    }
    const files = Object.fromEntries(Object.keys(edited).map((n) => [n, read(n)]));
    return {exited, screen, text: plainText(term.bytes()), files};
  });
}

// Runs runWithoutProgram(ctx, `options`) and holds the run to it: the agent
// quit on `options.quit`, and no line of its last screen or of all the
// terminal got shows hook trouble; then `more(s)`, the agent's own checks of
// the run. The session is closed whatever the checks find.
async function checkWithoutProgram(ctx, options, more = () => {}) {
  const s = await runWithoutProgram(ctx, options);
  try {
    assert.ok(s.exited, `the agent ended after ${options.quit}; screen:\n${s.screen}`);
    assert.deepEqual(troubleIn(s.screen), [], s.screen);
    assert.deepEqual(troubleIn(s.text), []);
    more(s);
  } finally {
    await s.close();
  }
}

module.exports = {checkWithoutProgram, runWithoutProgram, troubleIn};
