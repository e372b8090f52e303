'use strict';
// Claude Code with the hook registered in settings.json and the program gone
// from its PATH: a prompt that writes and edits a file runs as without the
// hook, with no hook error on the screen or anywhere in the terminal's bytes.
const assert = require('node:assert/strict');
const {it} = require('node:test');
const {runWithoutProgram, troubleIn} = require('../lib/absent.js');
const {prepare} = require('./session.js');

it('a prompt and an edit run, and no hook error shows, without the program on PATH', async () => {
  const ctx = await prepare({route: 'settings'});
  ctx.args = ['--permission-mode', 'acceptEdits'];
  const s = await runWithoutProgram(ctx, {
    argv: [ctx.claude, ...ctx.args],
    env: {...ctx.env, TERM: 'xterm-256color'},
    ready: /accept edits on/,
    prompt: '[turn:tui] write the file',
    quit: '/exit',
    edited: {'tui.txt': 'one\nzwei\n'},
  });
  try {
    assert.ok(s.exited, `the agent ended after /exit; screen:\n${s.screen}`);
    assert.deepEqual(troubleIn(s.screen), [], s.screen);
    assert.deepEqual(troubleIn(s.text), []);
    assert.ok(s.requests.some((r) => JSON.stringify(r.body || '').includes('zwei')), 'the model saw the edit');
  } finally {
    await s.close();
  }
});
