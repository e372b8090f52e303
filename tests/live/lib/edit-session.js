'use strict';
// The scripted edit session of an agent that takes one tool call per model
// request from the chat-completions stand-in (chat-stand-in.js), and the HOME
// it runs in. Agent-neutral: each agent's session.js names its tools, its
// settings and its UI.
const fs = require('node:fs');
const path = require('node:path');
const {makeHome} = require('./home.js');
const {startStandIn} = require('./chat-stand-in.js');

const ROOT = path.resolve(__dirname, '../../..');
const RECORD_HOOK = path.join(ROOT, 'tests/live/lib/record-hook.sh');

const A = 'eins\nzwei\ndrei\n';
// The whole file written again: its first and last lines changed, two apart.
const A_REPLACED = 'EINS\nzweite Zeile — grün\nDREI\n';

// The scripted tool calls in the project folder `app`, by turn ([turn:NAME]
// in the prompt), each reply chosen by the number of tool results since the
// prompt: every tool call is a model request of its own, so the first turn
// has seven. `write(file, content)` and `edit(file, old, new)` are the
// agent's own tool calls.
function editScript(app, {write, edit}) {
  const f = (name) => path.join(app, name);
  return {
    edits: [
      write(f('a.txt'), A),
      edit(f('a.txt'), 'zwei', 'zweite Zeile — grün'),
      write(f('a.txt'), A_REPLACED),
      edit(f('a.txt'), 'nicht vorhanden', 'x'),
      write(f('b.txt'), 'alpha\nbeta\ngamma\n'),
      edit(f('b.txt'), 'beta\n', 'BETA\nbeta zwei\n'),
      {text: 'Done.'},
    ],
    again: [
      edit(f('b.txt'), 'gamma', 'gamma – drei'),
      {text: 'Done.'},
    ],
  };
}
const TURNS = ['[turn:edits] do the scripted session', '[turn:again] once more'];

// A HOME (makeHome with `prefix`) with the project folder `app`, the
// recording folder `rec`, `bin` holding the recording hook as quarvo-hook
// (first on the agent's PATH), the agent's folders `dirs` (relative to HOME),
// and the stand-in started on editScript(app, `tools`). Resolves to the
// HOME's context with those and `standIn`.
async function prepareHome(prefix, dirs, tools) {
  const h = await makeHome(prefix);
  const ctx = {...h, app: path.join(h.home, 'app'), rec: path.join(h.home, 'rec'), bin: path.join(h.home, 'bin')};
  for (const dir of [ctx.app, ctx.rec, ctx.bin, ...dirs.map((d) => path.join(h.home, d))]) fs.mkdirSync(dir, {recursive: true});
  fs.symlinkSync(RECORD_HOOK, path.join(ctx.bin, 'quarvo-hook'));
  const script = editScript(ctx.app, tools);
  ctx.standIn = await startStandIn((where) => {
    const turn = /\[turn:([a-z]+)\]/.exec(where.prompt);
    return (turn && script[turn[1]] && script[turn[1]][where.step]) || {text: 'Done.'};
  });
  return ctx;
}

// What the agent's environment holds whatever the agent: the recording hook
// first on PATH (then `rest`), a UTF-8 locale, a colour terminal, and what the
// recording hook reads.
function recordingEnv(ctx, rest) {
  return {
    PATH: `${ctx.bin}:${rest}`,
    HOME: ctx.home,
    LANG: 'C.UTF-8',
    TERM: 'xterm-256color',
    AGENT_REC_DIR: ctx.rec,
    AGENT_REC_WORK: ctx.app,
    AGENT_REC_HOOK: ctx.hook,
  };
}

module.exports = {ROOT, TURNS, editScript, prepareHome, recordingEnv};
