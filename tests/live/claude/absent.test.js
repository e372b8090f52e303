'use strict';
// Claude Code with the hook registered in settings.json and the program gone
// from its PATH: a prompt that writes and edits a file runs as without the
// hook, with no hook error on the screen or anywhere in the terminal's bytes.
const assert = require('node:assert/strict');
const {it} = require('node:test');
const {checkWithoutProgram} = require('../lib/absent.js');
const {prepare} = require('./session.js');

it('a prompt and an edit run, and no hook error shows, without the program on PATH', async () => {
  const ctx = await prepare({route: 'settings'});
  ctx.args = ['--permission-mode', 'acceptEdits'];
  await checkWithoutProgram(ctx, {
    argv: [ctx.claude, ...ctx.args],
    env: {...ctx.env, TERM: 'xterm-256color'},
    ready: /accept edits on/,
    prompt: '[turn:tui] write the file',
    quit: '/exit',
    edited: {'tui.txt': 'one\nzwei\n'},
  }, (s) => {
    assert.ok(s.requests.some((r) => JSON.stringify(r.body || '').includes('zwei')), 'the model saw the edit');
  });
});
