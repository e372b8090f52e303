'use strict';
// Codex CLI 0.177.3 driven through a scripted session in its interactive UI
// against the stand-in, with the hook command `quarvo-hook codex` in
// ~/.codex/hooks.json recorded on its way to the real program. Codex runs a
// hook only once its user has trusted it (its /hooks screen); the test passes
// --dangerously-bypass-hook-trust instead.
const fs = require('node:fs');
const path = require('node:path');
const {makeHome} = require('../lib/home.js');
const {install} = require('../lib/register.js');
const {waitFor} = require('../lib/records.js');
const {driveSession} = require('../lib/session.js');
const {startTerminal} = require('../lib/terminal.js');
const {startStandIn} = require('./stand-in.js');

const ROOT = path.resolve(__dirname, '../../..');
const RECORD_HOOK = path.join(ROOT, 'tests/agents/lib/record-hook.sh');
const TURNS = ['say hello', 'once more'];

function binaries() {
  const {CODEX_BIN: codex, QUARVO_HOOK_BIN: hook} = process.env;
  if (!codex || !hook) throw new Error('CODEX_BIN and QUARVO_HOOK_BIN must be set (run tests/agents/codex/run.sh)');
  return {codex, hook};
}

const count = (records, name) => records.filter((r) => r.event && r.event.hook_event_name === name).length;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function prepare() {
  const {codex, hook} = binaries();
  const h = await makeHome('quarvo-codex-');
  const ctx = {...h, codex, hook, app: path.join(h.home, 'app'), rec: path.join(h.home, 'rec'), bin: path.join(h.home, 'bin')};
  for (const dir of [ctx.app, ctx.rec, ctx.bin, path.join(h.home, '.codex')]) fs.mkdirSync(dir, {recursive: true});
  fs.symlinkSync(RECORD_HOOK, path.join(ctx.bin, 'quarvo-hook'));
  ctx.standIn = await startStandIn();
  // The hook registered as a user does: ~/.codex/hooks.json.
  install(hook, h.home, ['codex']);
  // The stand-in as the model provider, no update check, the project trusted.
  fs.writeFileSync(path.join(h.home, '.codex/config.toml'), [
    'model = "stand-in"', 'model_provider = "stand-in"', 'check_for_update_on_startup = false',
    '[model_providers.stand-in]', 'name = "stand-in"', `base_url = "${ctx.standIn.url}"`,
    'wire_api = "responses"', 'env_key = "STAND_IN_KEY"',
    `[projects."${ctx.app}"]`, 'trust_level = "trusted"', '',
  ].join('\n'));
  ctx.env = {
    PATH: `${ctx.bin}:/usr/local/bin:/usr/bin:/bin`,
    HOME: ctx.home,
    LANG: 'C.UTF-8',
    TERM: 'xterm-256color',
    STAND_IN_KEY: 'stand-in',
    AGENT_REC_DIR: ctx.rec,
    AGENT_REC_WORK: ctx.app,
    AGENT_REC_HOOK: ctx.hook,
  };
  return ctx;
}

// Runs the session in the interactive UI: each prompt typed in and its Stop
// waited for, then /quit. `mux` ('tmux') runs the agent inside a multiplexer
// of its own, configured by `muxConf`. Resolves to the runner's result plus
// {exited, screen, outer, inner}.
async function runTuiSession({mux = null, muxConf = ''} = {}) {
  const ctx = await prepare();
  return driveSession(ctx, async () => {
    const argv = [ctx.codex, '--dangerously-bypass-hook-trust'];
    const term = startTerminal({dir: ctx.home, name: 'outer', argv, cwd: ctx.app, env: ctx.env, mux, muxConf});
    let exited = false;
    let screen = '';
    try {
      const ready = /for shortcuts/;
      await term.waitScreen(ready, 'the prompt box');
      for (const [i, text] of TURNS.entries()) {
        term.type(text);
        await sleep(300);
        term.key('Enter');
        await waitFor(ctx.rec, (rs) => count(rs, 'Stop') > i, `Stop ${i + 1}`, 60000);
        await term.waitScreen(ready, 'the prompt box again');
        await sleep(500);
      }
      term.type('/quit');
      await sleep(300);
      term.key('Enter');
      exited = await term.waitExit(30000);
      if (!exited) screen = term.screen();
      await waitFor(ctx.rec, (rs) => count(rs, 'SessionEnd') >= 1, 'SessionEnd', 15000).catch(() => {});
    } finally {
      screen = screen || term.screen();
      term.kill();
    }
    return {exited, screen, outer: term.bytes(), inner: term.innerBytes()};
  });
}

module.exports = {prepare, runTuiSession, ROOT};
