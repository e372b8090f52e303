'use strict';
// Codex CLI with the hook registered by install in ~/.codex/hooks.json and the
// program gone from its PATH: a prompt whose patch adds a file and changes it
// runs as without the hook, with no failed hook shown.
const fs = require('node:fs');
const path = require('node:path');
const {it} = require('node:test');
const {checkWithoutProgram} = require('../lib/absent.js');
const {prepare} = require('./session.js');
const {startStandIn} = require('./stand-in.js');

const PROMPT = 'add c.txt and change it';
const PATCHES = [
  '*** Begin Patch\n*** Add File: c.txt\n+one\n+two\n*** End Patch\n',
  '*** Begin Patch\n*** Update File: c.txt\n@@\n one\n-two\n+zwei\n*** End Patch\n',
];

it('a prompt and a patch run, and no hook error shows, without the program on PATH', async () => {
  const ctx = await prepare();
  await ctx.standIn.close();
  // Each patch in turn, one per tool result, then "Done.".
  ctx.standIn = await startStandIn({[PROMPT]: PATCHES.map((patch) => ({patch}))});
  // gpt-5.5, the model that gets apply_patch, kept from its upgrade notice.
  fs.writeFileSync(path.join(ctx.home, '.codex/config.toml'), [
    'model = "gpt-5.5"', 'model_provider = "stand-in"', 'check_for_update_on_startup = false',
    '[model_providers.stand-in]', 'name = "stand-in"', `base_url = "${ctx.standIn.url}"`,
    'wire_api = "responses"', 'env_key = "STAND_IN_KEY"',
    `[projects."${ctx.app}"]`, 'trust_level = "trusted"',
    '[notice.model_migrations]', '"gpt-5.5" = "gpt-6-sol"', '',
  ].join('\n'));
  await checkWithoutProgram(ctx, {
    argv: [ctx.codex, '--dangerously-bypass-hook-trust'],
    ready: /for shortcuts/,
    prompt: PROMPT,
    quit: '/quit',
    edited: {'c.txt': 'one\nzwei\n'},
  });
});
