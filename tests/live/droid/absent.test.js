'use strict';
// Factory Droid with the hook registered by install in settings.json and the
// program gone from its PATH: a prompt that creates and edits a file runs as
// without the hook, with no failed hook shown.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {it} = require('node:test');
const {runWithoutProgram, troubleIn} = require('../lib/absent.js');
const {startStandIn} = require('../lib/chat-stand-in.js');
const {prepare} = require('./session.js');

// A new file created, then edited.
const script = (app) => [
  {tools: [{name: 'Create', args: {file_path: path.join(app, 'c.txt'), content: 'one\ntwo\n'}}]},
  {tools: [{name: 'Edit', args: {file_path: path.join(app, 'c.txt'), old_str: 'two', new_str: 'zwei'}}]},
  {text: 'Done.'},
];

it('a prompt and an edit run, and no hook error shows, without the program on PATH', async () => {
  const ctx = await prepare({route: 'settings'});
  // The stand-in of this script in the settings' place.
  await ctx.standIn.close();
  const steps = script(ctx.app);
  ctx.standIn = await startStandIn((where) => steps[where.step] || {text: 'Done.'});
  const file = path.join(ctx.home, '.factory/settings.json');
  const settings = JSON.parse(fs.readFileSync(file, 'utf8'));
  settings.customModels[0].baseUrl = ctx.standIn.url;
  fs.writeFileSync(file, JSON.stringify(settings, null, 2));
  const s = await runWithoutProgram(ctx, {
    argv: [ctx.droid],
    ready: /\? for help/,
    prompt: '[turn:absent] write and edit c.txt',
    quit: '/quit',
    edited: {'c.txt': 'one\nzwei\n'},
  });
  try {
    assert.ok(s.exited, `the agent ended after /quit; screen:\n${s.screen}`);
    assert.deepEqual(troubleIn(s.screen), [], s.screen);
    assert.deepEqual(troubleIn(s.text), []);
  } finally {
    await s.close();
  }
});
