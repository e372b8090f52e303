'use strict';
// Codex CLI 0.177.3 driven through a scripted session in its interactive UI
// against the stand-in, with the hook command `quarvo-hook codex` in
// ~/.codex/hooks.json recorded on its way to the real program. Codex runs a
// hook only once its user has trusted it (its /hooks screen); the test passes
// --dangerously-bypass-hook-trust instead.
const fs = require('node:fs');
const path = require('node:path');
const {makeSessionHome} = require('../lib/home.js');
const {installHook, recordingEnv} = require('../lib/hook-on-path.js');
const {install} = require('../lib/register.js');
const {driveSession} = require('../lib/session.js');
const {startTerminal} = require('../lib/terminal.js');
const {typePrompts} = require('../lib/prompts.js');
const {startStandIn} = require('./stand-in.js');
const {handedOn} = require('../lib/binaries.js');

const ROOT = path.resolve(__dirname, '../../..');
// The prompts, each with the steps the stand-in model takes for it (see
// stand-in.js), given the project's folder `app`: every patch form Codex has,
// through apply_patch and through the shell tool.
const TURNS = ['do the scripted session', 'now the second part'];
const scriptsFor = (app) => ({
  [TURNS[0]]: [
    {patch: '*** Begin Patch\n*** Add File: a.txt\n+eins\n+zwei\n+drei\n*** End Patch\n'},
    {patch: '*** Begin Patch\n*** Update File: a.txt\n@@\n eins\n-zwei\n+zweite Zeile — grün\n drei\n*** End Patch\n'},
    // two files, one by its absolute path
    {patch: `*** Begin Patch\n*** Update File: ${app}/a.txt\n@@\n-eins\n+EINS\n zweite Zeile — grün\n drei\n+vier\n` +
      '*** Add File: b.txt\n+alpha\n+beta\n+gamma\n*** End Patch\n'},
    // a patch that cannot apply
    {patch: '*** Begin Patch\n*** Update File: a.txt\n@@\n-nicht vorhanden\n+x\n*** End Patch\n'},
    // a patch given through the shell tool
    {cmd: "apply_patch <<'EOF'\n*** Begin Patch\n*** Update File: b.txt\n@@\n alpha\n-beta\n+BETA\n+beta zwei\n gamma\n" +
      '*** End Patch\nEOF\n'},
    {patch: '*** Begin Patch\n*** Update File: b.txt\n*** Move to: c.txt\n@@\n-alpha\n+ALPHA\n BETA\n*** End Patch\n'},
    {patch: '*** Begin Patch\n*** Delete File: c.txt\n*** End Patch\n'},
  ],
  [TURNS[1]]: [
    {patch: '*** Begin Patch\n*** Update File: a.txt\n@@\n EINS\n-zweite Zeile — grün\n+zweite Zeile\n*** End Patch\n'},
  ],
});

const binaries = () => handedOn('tests/live/codex/run.sh', {codex: 'CODEX_BIN', hook: 'QUARVO_HOOK_BIN'});


async function prepare() {
  const {codex, hook} = binaries();
  // Not below the temporary folder: there Codex makes no helper commands
  // (apply_patch among them) for its shell tool.
  const ctx = {...await makeSessionHome('quarvo-codex-', ['.codex'], '/var/tmp'), codex, hook};
  installHook(ctx, 'record');
  ctx.standIn = await startStandIn(scriptsFor(ctx.app));
  // The hook registered as a user does: ~/.codex/hooks.json.
  ctx.installed = install(hook, ctx.home, ['codex']);
  // The stand-in as the model provider, no update check, the project trusted.
  // The model is gpt-5.5, a name Codex's catalog offers apply_patch for; the
  // notices are marked as shown, or the UI opens on an offer to switch to a
  // model that gets no apply_patch.
  fs.writeFileSync(path.join(ctx.home, '.codex/config.toml'), [
    'model = "gpt-5.5"', 'model_provider = "stand-in"', 'check_for_update_on_startup = false',
    '[notice.model_migrations]', '"gpt-5.5" = "gpt-6-sol"',
    '[tui]', 'screen_reader_detection_done = true',
    '[tui.model_availability_nux]', '"gpt-6.1-sol" = 1',
    '[model_providers.stand-in]', 'name = "stand-in"', `base_url = "${ctx.standIn.url}"`,
    'wire_api = "responses"', 'env_key = "STAND_IN_KEY"',
    `[projects."${ctx.app}"]`, 'trust_level = "trusted"', '',
  ].join('\n'));
  ctx.env = {...recordingEnv(ctx, '/usr/local/bin:/usr/bin:/bin'), STAND_IN_KEY: 'stand-in'};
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
    const {exited, screen} = await typePrompts(ctx, term, {ready: /for shortcuts/, turns: TURNS, quit: '/quit', stopMs: 60000});
    return {exited, screen, outer: term.bytes(), inner: term.innerBytes(), installed: ctx.installed};
  });
}

module.exports = {prepare, runTuiSession, ROOT, TURNS};
