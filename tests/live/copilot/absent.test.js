'use strict';
// Copilot CLI with the hook registered by install in settings.json and the
// program gone from its PATH: a prompt whose edit runs as without the hook (no
// edit denied by the preToolUse hook), with no hook error shown.
const fs = require('node:fs');
const path = require('node:path');
const {it} = require('node:test');
const {checkWithoutProgram} = require('../lib/absent.js');
const {prepare} = require('./session.js');

it('a prompt and an edit run, and no hook error shows, without the program on PATH', async () => {
  const ctx = await prepare({route: 'settings', model: 'gpt-4.1'});
  fs.writeFileSync(path.join(ctx.app, 'hello.py'), "print(greet('y'))\n");
  await checkWithoutProgram(ctx, {
    argv: [ctx.copilot, '--allow-all'],
    ready: /Allow All/,
    prompt: '[turn:again] once more',
    quit: '/exit',
    edited: {'hello.py': "print(greet('z'))\n"},
  });
});
