'use strict';
// The scripted edit session of an agent that takes one tool call per model
// request from the chat-completions stand-in (chat-stand-in.js), and the HOME
// it runs in. Agent-neutral: each agent's session.js names its tools, its
// settings and its UI.
const path = require('node:path');
const {makeSessionHome} = require('./home.js');
const {startStandIn} = require('./chat-stand-in.js');
const {driveSession} = require('./session.js');
const {startTerminal} = require('./terminal.js');
const {typePrompts} = require('./prompts.js');
const {installHook, recordingEnv} = require('./hook-on-path.js');
const {replyByTurn} = require('./stand-in.js');

const ROOT = path.resolve(__dirname, '../../..');

const A = 'eins\nzwei\ndrei\n';
// The whole file written again: its first and last lines changed, two apart.
const A_REPLACED = 'EINS\nzweite Zeile — grün\nDREI\n';

// The scripted tool calls in the project folder `app`, by turn ([turn:NAME]
// in the prompt), each reply chosen by the number of tool results since the
// prompt: every tool call is a model request of its own, so the first turn
// has seven; `absent`, a new file written and edited, is the turn of
// ABSENT_TURN. `write(file, content)` and `edit(file, old, new)` are the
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
    absent: [
      write(f('c.txt'), 'one\ntwo\n'),
      edit(f('c.txt'), 'two', 'zwei'),
      {text: 'Done.'},
    ],
  };
}
const TURNS = ['[turn:edits] do the scripted session', '[turn:again] once more'];
// The changes TURNS make, worked out by hand: [e, file, k, r] of each file
// sequence (lib/session-run.js's fileSequences), to hold an agent's line diff
// to account. The failing edit gets its `pre` alone.
const FILE_SEQUENCES = [
  ['pre', 'a.txt'], ['edit', 'a.txt', 'create', [[1, 3]]],
  ['pre', 'a.txt'], ['edit', 'a.txt', undefined, [[2, 1]]],
  ['pre', 'a.txt'], ['edit', 'a.txt', 'update', [[1, 1], [3, 1]]],
  ['pre', 'a.txt'],
  ['pre', 'b.txt'], ['edit', 'b.txt', 'create', [[1, 3]]],
  ['pre', 'b.txt'], ['edit', 'b.txt', undefined, [[2, 2]]],
  ['pre', 'b.txt'], ['edit', 'b.txt', undefined, [[4, 1]]],
];
// The prompt of the `absent` turn and what it leaves in the project, as
// lib/absent.js's runWithoutProgram takes them.
const ABSENT_TURN = {prompt: '[turn:absent] write and edit c.txt', edited: {'c.txt': 'one\nzwei\n'}};

// A HOME (makeHome with `prefix`) with the project folder `app`, the
// recording folder `rec`, `bin` holding the recording hook as quarvo-hook
// (first on the agent's PATH), the agent's folders `dirs` (relative to HOME),
// and the stand-in started on editScript(app, `tools`). Resolves to the
// HOME's context with those and `standIn`.
async function prepareHome(prefix, dirs, tools) {
  const ctx = await makeSessionHome(prefix, dirs);
  installHook(ctx, 'record');
  ctx.standIn = await startStandIn(replyByTurn(editScript(ctx.app, tools)));
  return ctx;
}

// Runs the scripted session (TURNS) on `ctx` (prepareHome, with the agent's
// `env`) in the agent's interactive UI: `argv` started in the project inside
// the recorded terminal (`mux`, 'tmux', runs it inside a multiplexer of its
// own configured by `muxConf`), each prompt typed once `ready` shows and its
// Stop waited for up to `stopMs`, then `quit` and `ends` SessionEnd calls.
// Resolves to the runner's result plus {exited, screen, outer, inner}.
function runInUi(ctx, {argv, ready, quit, stopMs, ends, mux = null, muxConf = ''}) {
  return driveSession(ctx, async () => {
    const term = startTerminal({dir: ctx.home, name: 'outer', argv, cwd: ctx.app, env: ctx.env, mux, muxConf});
    const {exited, screen} = await typePrompts(ctx, term, {ready, turns: TURNS, quit, stopMs, ends});
    return {exited, screen, outer: term.bytes(), inner: term.innerBytes()};
  });
}

module.exports = {ROOT, TURNS, ABSENT_TURN, FILE_SEQUENCES, editScript, prepareHome, recordingEnv, runInUi};
