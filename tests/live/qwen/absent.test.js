'use strict';
// Qwen Code with the hook registered by install and the program gone from its
// PATH: a prompt whose edit runs as without the hook, with no hook error shown.
const {it} = require('node:test');
const {checkWithoutProgram} = require('../lib/absent.js');
const {ABSENT_TURN} = require('../lib/edit-session.js');
const {prepare, ui} = require('./session.js');

it('a prompt and an edit run, and no hook error shows, without the program on PATH', async () => {
  const ctx = await prepare();
  await checkWithoutProgram(ctx, {...ui(ctx), ...ABSENT_TURN});
});
