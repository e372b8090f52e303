'use strict';
// Cline CLI with the hook files written by install and the program gone from
// its PATH: a prompt whose edits run as without the hook, with no hook error
// shown.
const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const {it} = require('node:test');
const {runWithoutProgram, troubleIn} = require('../lib/absent.js');
const {startStandIn} = require('../lib/chat-stand-in.js');
const {prepare} = require('./session.js');

// A screen test that holds once `re` has matched for `ms`: the prompt box
// takes no keys for a moment after it shows.
function settled(re, ms) {
  let since = 0;
  return {
    test: (screen) => {
      if (!re.test(screen)) {
        since = 0;
        return false;
      }
      since = since || Date.now();
      return Date.now() - since >= ms;
    },
  };
}

// A new file created, then edited.
const script = (app) => [
  {tools: [{name: 'editor', args: {path: path.join(app, 'c.txt'), new_text: 'one\ntwo\n'}}]},
  {tools: [{name: 'editor', args: {path: path.join(app, 'c.txt'), old_text: 'two', new_text: 'zwei'}}]},
  {text: 'Done.'},
];

it('a prompt and an edit run, and no hook error shows, without the program on PATH', async () => {
  const ctx = await prepare();
  await ctx.standIn.close();
  const steps = script(ctx.app);
  ctx.standIn = await startStandIn((where) => steps[where.step] || {text: 'Done.'});
  execFileSync(ctx.cline, ['auth', '-p', 'openai', '-k', 'sk-local', '-m', 'stand-in', '-b', ctx.standIn.url],
      {env: ctx.env, cwd: ctx.app, stdio: ['ignore', 'pipe', 'pipe'], timeout: 60000});
  // The notices the UI opens with taken as seen, so the prompt goes to the
  // prompt box.
  fs.writeFileSync(path.join(ctx.home, '.cline/data/settings/cli-notices.json'),
      JSON.stringify({shown: {'cline-cli-cline-pass-intro': true, 'cline-cli-desktop-launch': true}}));
  const s = await runWithoutProgram(ctx, {
    argv: [ctx.cline],
    ready: settled(/Auto-approve/, 2000),
    prompt: '[turn:absent] write and edit c.txt',
    quit: '\x04',  // Ctrl-D
    edited: {'c.txt': 'one\nzwei\n'},
  });
  try {
    assert.deepEqual(troubleIn(s.screen), [], s.screen);
    assert.deepEqual(troubleIn(s.text), []);
  } finally {
    await s.close();
  }
});
