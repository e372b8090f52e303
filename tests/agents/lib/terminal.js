'use strict';
// A terminal for an agent's interactive UI, agent-neutral: a private tmux
// server gives the pseudo-terminal (and keys to type, and the screen to read),
// and script(1) inside it records every byte the program writes to it.
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

// A word quoted for sh.
const q = (s) => `'${String(s).replace(/'/g, `'\\''`)}'`;

// A command line for sh: `argv` run in `cwd` with exactly `env`.
function commandLine(argv, {cwd, env}) {
  const vars = Object.entries(env).map(([k, v]) => q(`${k}=${v}`));
  return `cd ${q(cwd)} && exec env -i ${vars.join(' ')} ${argv.map(q).join(' ')}`;
}

// Starts `argv` in a new terminal of `cols` x `rows` whose bytes go to
// `<dir>/<name>.typescript`. Returns {typescript, screen(), type(text),
// key(name), waitScreen(re, ms), waitExit(ms), bytes(), kill()}.
function startTerminal({dir, name = 'term', argv, cwd, env, cols = 160, rows = 45}) {
  const socket = path.join(dir, `${name}.tmux`);
  const typescript = path.join(dir, `${name}.typescript`);
  const runner = path.join(dir, `${name}.sh`);
  const inner = commandLine(argv, {cwd, env});
  fs.writeFileSync(runner, `exec script -q -f -e -c ${q(inner)} ${q(typescript)}\n`);
  const tmux = (...args) => execFileSync('tmux', ['-S', socket, ...args], {encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe']});
  execFileSync('tmux', ['-S', socket, '-f', '/dev/null', 'new-session', '-d', '-x', String(cols), '-y', String(rows), 'sh', runner],
      {env: {PATH: process.env.PATH, TERM: 'xterm-256color', HOME: dir}, stdio: 'ignore'});
  const alive = () => {
    try {
      tmux('has-session');
      return true;
    } catch {
      return false;
    }
  };
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const term = {
    typescript,
    screen: () => (alive() ? tmux('capture-pane', '-p') : ''),
    type: (text) => tmux('send-keys', '-l', text),
    key: (k) => tmux('send-keys', k),
    bytes: () => (fs.existsSync(typescript) ? fs.readFileSync(typescript) : Buffer.alloc(0)),
    // Polls the screen until it matches `re`; rejects after `ms`.
    async waitScreen(re, what, ms = 60000) {
      const end = Date.now() + ms;
      for (;;) {
        const s = term.screen();
        if (re.test(s)) return s;
        if (!alive() || Date.now() > end) throw new Error(`waiting for ${what}; screen:\n${s}`);
        await sleep(200);
      }
    },
    // Resolves once the program (and so the terminal) has ended; false when
    // it is still there after `ms`.
    async waitExit(ms = 30000) {
      const end = Date.now() + ms;
      while (alive()) {
        if (Date.now() > end) return false;
        await sleep(200);
      }
      return true;
    },
    kill: () => {
      if (alive()) tmux('kill-server');
    },
  };
  return term;
}

// The command line that runs `agent` (an argv) in a terminal: as it is, or,
// with `mux` 'tmux' or 'screen', inside a multiplexer of its own configured by
// the text `muxConf`, with script(1) inside it recording the agent's own bytes
// to <dir>/inner.typescript. Returns {argv, env} (env: the variables the
// multiplexer needs besides the agent's) and inner(), the recorded bytes
// (null without a multiplexer).
function muxCommand({dir, agent, mux = null, muxConf = ''}) {
  const innerTs = path.join(dir, 'inner.typescript');
  const recorded = ['script', '-q', '-f', '-c', agent.map(q).join(' '), innerTs];
  const conf = path.join(dir, `${mux}.conf`);
  const env = {};
  let argv = agent;
  if (mux === 'tmux') {
    argv = ['tmux', '-S', path.join(dir, 'inner.tmux'), '-f', conf, 'new-session', '-s', 'agent', ...recorded];
  } else if (mux === 'screen') {
    env.SCREENDIR = path.join(dir, 'screens');
    fs.mkdirSync(env.SCREENDIR, {mode: 0o700});
    argv = ['screen', '-c', conf, '-S', 'agent', ...recorded];
  } else if (mux) {
    throw new Error(`no such multiplexer: ${mux}`);
  }
  if (mux) fs.writeFileSync(conf, muxConf);
  const inner = () => (mux && fs.existsSync(innerTs) ? fs.readFileSync(innerTs) : null);
  return {argv, env, inner};
}

module.exports = {startTerminal, commandLine, muxCommand};
