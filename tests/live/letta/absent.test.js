'use strict';
// Letta Code with the hook registered by install and the program gone from its
// PATH: a prompt that creates and edits a file runs as without the hook, with
// no failed hook shown.
const assert = require('node:assert/strict');
const path = require('node:path');
const {it} = require('node:test');
const {runWithoutProgram, troubleIn} = require('../lib/absent.js');
const {prepare, READY} = require('./session.js');

// A new file created, read, then edited.
const steps = (app) => {
  const c = path.join(app, 'c.txt');
  return [
    {tools: [{name: 'Write', args: {file_path: c, content: 'one\ntwo\n'}}]},
    {tools: [{name: 'Read', args: {file_path: c}}]},
    {tools: [{name: 'Edit', args: {file_path: c, old_string: 'two', new_string: 'zwei'}}]},
    {text: 'Done.'},
  ];
};

it('a prompt and an edit run, and no hook error shows, without the program on PATH', async () => {
  const ctx = await prepare({steps});
  const s = await runWithoutProgram(ctx, {
    argv: ctx.argv,
    ready: READY,
    prompt: '[turn:absent] write and edit c.txt',
    quit: '/exit',
    edited: {'c.txt': 'one\nzwei\n'},
  });
  try {
    assert.ok(s.exited, `the agent ended after /exit; screen:\n${s.screen}`);
    assert.deepEqual(troubleIn(s.screen), [], s.screen);
    assert.deepEqual(troubleIn(s.text), []);
    assert.doesNotMatch(s.text, /\[hook:/);
    // Nor does a hook's complaint reach the model (Letta hands a hook's
    // feedback on with the tool's result).
    for (const q of s.requests.filter((x) => x.body)) {
      assert.doesNotMatch(JSON.stringify(q.body.messages), /Hook feedback|not found|quarvo-hook/);
    }
  } finally {
    await s.close();
  }
});
