'use strict';
// Factory Droid with the hook registered by install in settings.json and the
// program gone from its PATH: a prompt that creates and edits a file runs as
// without the hook, with no failed hook shown.
const {it} = require('node:test');
const {checkWithoutProgram} = require('../lib/absent.js');
const {ABSENT_TURN} = require('../lib/edit-session.js');
const {prepare, ui} = require('./session.js');

it('a prompt and an edit run, and no hook error shows, without the program on PATH', async () => {
  const ctx = await prepare({route: 'settings'});
  await checkWithoutProgram(ctx, {...ui(ctx), ...ABSENT_TURN});
});
