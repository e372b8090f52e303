'use strict';
// Command Code with the hook registered by install and the program gone from
// its PATH: a prompt whose edit runs as without the hook, with no hook error
// shown.
const assert = require('node:assert/strict');
const path = require('node:path');
const {it} = require('node:test');
const {runWithoutProgram, troubleIn} = require('../lib/absent.js');
const {startStandIn} = require('../lib/chat-stand-in.js');
const {prepare, argvOf, writeProvider, READY} = require('./session.js');

// A new file written, then edited.
const script = (app) => [
  {tools: [{name: 'write_file', args: {file_path: path.join(app, 'c.txt'), content: 'one\ntwo\n'}}]},
  {tools: [{name: 'edit_file', args: {file_path: path.join(app, 'c.txt'), old_string: 'two', new_string: 'zwei'}}]},
  {text: 'Done.'},
];

it('a prompt and an edit run, and no hook error shows, without the program on PATH', async () => {
  const ctx = await prepare();
  await ctx.standIn.close();
  const steps = script(ctx.app);
  ctx.standIn = await startStandIn((where) => steps[where.step] || {text: 'Done.'});
  writeProvider(ctx);
  const s = await runWithoutProgram(ctx, {
    argv: argvOf(ctx),
    ready: READY,
    prompt: '[turn:absent] write and edit c.txt',
    quit: '/exit',
    edited: {'c.txt': 'one\nzwei\n'},
  });
  try {
    assert.ok(s.exited, `the agent ended after /exit; screen:\n${s.screen}`);
    assert.deepEqual(troubleIn(s.screen), [], s.screen);
    assert.deepEqual(troubleIn(s.text), []);
  } finally {
    await s.close();
  }
});
