'use strict';
// A terminal for an agent's interactive UI, agent-neutral: a private tmux
// server gives the pseudo-terminal (and keys to type, and the screen to read),
// and script(1) inside it records every byte the program writes to it. The
// program may run inside a terminal multiplexer within that terminal, as a
// user's would.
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

// `argv` and `env` to run `argv` inside a multiplexer of its own: `mux`
// 'tmux' or 'screen' (GNU screen), with the configuration text `conf`, its
// files in `dir`; within it script(1) records the bytes the program writes
// (before the multiplexer reads them) to `<dir>/<name>.inner.typescript`.
// Returns {argv, env, inner: that file}.
function multiplexed({mux, conf, dir, name, argv, env}) {
  const inner = path.join(dir, `${name}.inner.typescript`);
  const recorded = ['script', '-q', '-f', '-c', argv.map(q).join(' '), inner];
  const confFile = path.join(dir, `${name}.${mux}.conf`);
  fs.writeFileSync(confFile, conf);
  if (mux === 'tmux') {
    return {inner, env, argv: ['tmux', '-S', path.join(dir, `${name}.inner.tmux`), '-f', confFile, 'new-session', ...recorded]};
  }
  if (mux === 'screen') {
    const screens = path.join(dir, `${name}.screens`);
    fs.mkdirSync(screens, {mode: 0o700});
    return {inner, env: {...env, SCREENDIR: screens}, argv: ['screen', '-c', confFile, ...recorded]};
  }
  throw new Error(`no such multiplexer: ${mux}`);
}

// Starts `argv` in a new terminal of `cols` x `rows` whose bytes go to
// `<dir>/<name>.typescript`; with `mux` ('tmux' or 'screen'), inside that
// multiplexer configured by the text `muxConf` (see multiplexed). Returns
// {typescript, alive(), screen(), type(text), key(name), waitScreen(re, ms),
// waitExit(ms), bytes(), innerBytes(), kill()}; innerBytes() is what the
// program wrote inside the multiplexer (null without one).
function startTerminal({dir, name = 'term', argv, cwd, env, cols = 160, rows = 45, mux = null, muxConf = ''}) {
  const socket = path.join(dir, `${name}.tmux`);
  const typescript = path.join(dir, `${name}.typescript`);
  const runner = path.join(dir, `${name}.sh`);
  const within = mux ? multiplexed({mux, conf: muxConf, dir, name, argv, env}) : {argv, env, inner: null};
  const inner = commandLine(within.argv, {cwd, env: within.env});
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
    alive,
    screen: () => (alive() ? tmux('capture-pane', '-p') : ''),
    type: (text) => tmux('send-keys', '-l', text),
    key: (k) => tmux('send-keys', k),
    bytes: () => (fs.existsSync(typescript) ? fs.readFileSync(typescript) : Buffer.alloc(0)),
    innerBytes: () => (within.inner && fs.existsSync(within.inner) ? fs.readFileSync(within.inner) : null),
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

module.exports = {startTerminal, commandLine};
