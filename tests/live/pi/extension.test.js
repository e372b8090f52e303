'use strict';
// The extension on its own, outside pi: its version is the program's, and
// its handlers, called as pi calls them, start the program only for the calls
// it uses, with the object the README shows, one at a time; they return
// nothing and never fail or wait long however the program behaves.
const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {describe, it, before} = require('node:test');
const {binaries, EXTENSION, ROOT} = require('./session.js');

// The extension's factory, loaded as an ES module.
const loadExtension = () => import(`data:text/javascript,${encodeURIComponent(fs.readFileSync(EXTENSION, 'utf8'))}`).then((m) => m.default);

// The handlers the factory registers on a stand-in for pi's API.
function register(factory) {
  const handlers = {};
  factory({on: (name, fn) => {
    assert.equal(handlers[name], undefined, `one handler for ${name}`);
    handlers[name] = fn;
  }});
  return handlers;
}

// A folder with a `quarvo-hook` of the given shell body first on PATH while
// `fn` runs; the body gets `$OUT`, a file it may append to.
async function withProgram(body, fn) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarvo-pi-extension-'));
  const out = path.join(dir, 'out');
  fs.writeFileSync(path.join(dir, 'quarvo-hook'), `#!/bin/sh\nOUT='${out}'\n${body}\n`, {mode: 0o755});
  const saved = process.env.PATH;
  process.env.PATH = `${dir}:${saved}`;
  try {
    return await fn({dir, out, read: () => (fs.existsSync(out) ? fs.readFileSync(out, 'utf8') : '')});
  } finally {
    process.env.PATH = saved;
    fs.rmSync(dir, {recursive: true, force: true});
  }
}

const calls = (text) => text.split('\n').filter(Boolean).map((l) => JSON.parse(l));
const RECORD = 'echo "$*" >>"$OUT.argv"; cat >>"$OUT"; echo >>"$OUT"';
const ctx = (cwd = '/p') => ({cwd, hasUI: true, sessionManager: {getSessionId: () => 'S1', getSessionFile: () => '/f'}});

describe('the extension', () => {
  let factory;
  before(async () => {
    factory = await loadExtension();
  });

  it('carries the program\'s version', () => {
    const cmake = /project\(quarvo_hook VERSION ([0-9.]+)/.exec(fs.readFileSync(path.join(ROOT, 'CMakeLists.txt'), 'utf8'));
    assert.ok(cmake);
    assert.equal(factory.version, cmake[1]);
    assert.equal(execFileSync(binaries().hook, ['version'], {encoding: 'utf8'}), `${factory.version}\n`);
  });

  it('sends the calls the program uses, one object each, and returns nothing to pi', async () => {
    await withProgram(RECORD, async ({read, out}) => {
      const on = register(factory);
      const c = ctx();
      const results = [];
      const call = async (name, event) => results.push(await on[name](event, c));
      assert.deepEqual(Object.keys(on).sort(),
          ['agent_end', 'before_agent_start', 'session_shutdown', 'session_start', 'tool_call', 'tool_result']);
      await call('session_start', {type: 'session_start', reason: 'startup'});
      await call('before_agent_start', {type: 'before_agent_start', prompt: 'go', systemPrompt: 'long'});
      await call('tool_call', {type: 'tool_call', toolName: 'read', toolCallId: 'c0', input: {path: 'x'}});
      await call('tool_call', {type: 'tool_call', toolName: 'write', toolCallId: 'c1', input: {path: '/p/x', content: 'é\n'}});
      await call('tool_result', {type: 'tool_result', toolName: 'write', toolCallId: 'c1', input: {path: '/p/x', content: 'é\n'},
        content: [], isError: false});
      await call('tool_result', {type: 'tool_result', toolName: 'bash', toolCallId: 'c2', input: {command: 'ls'}, isError: false});
      await call('tool_call', {type: 'tool_call', toolName: 'edit', toolCallId: 'c3', input: {path: 'sub/../y', edits: []}});
      await call('tool_result', {type: 'tool_result', toolName: 'edit', toolCallId: 'c3', input: {path: 'sub/../y', edits: []},
        details: {}, isError: true});
      await call('agent_end', {type: 'agent_end', messages: [{role: 'user', content: 'go'}]});
      await call('session_shutdown', {type: 'session_shutdown', reason: 'quit'});
      assert.deepEqual(results, Array(10).fill(undefined), 'no handler answers pi');
      const s = {sessionId: 'S1', cwd: '/p'};
      assert.deepEqual(calls(read()), [
        {event: 'session_start', reason: 'startup', ...s},
        {event: 'before_agent_start', ...s},
        {event: 'tool_call', toolName: 'write', path: '/p/x', ...s},
        {event: 'tool_result', toolName: 'write', path: '/p/x', isError: false, ...s},
        {event: 'tool_call', toolName: 'edit', path: '/p/y', ...s},
        {event: 'tool_result', toolName: 'edit', path: '/p/y', isError: true, ...s},
        {event: 'agent_end', ...s},
        {event: 'session_shutdown', reason: 'quit', ...s},
      ]);
      assert.deepEqual(fs.readFileSync(`${out}.argv`, 'utf8').split('\n').filter(Boolean), Array(8).fill('pi'));
    });
  });

  it('names the file as pi\'s tools take the path', async () => {
    await withProgram(RECORD, async ({read}) => {
      const on = register(factory);
      const paths = ['/abs/a.txt', 'rel.txt', '@at.txt', '~/in-home.txt', '~', 'a\u00A0b\u202Fc.txt', '../up.txt', '', 7];
      for (const p of paths) await on.tool_call({toolName: 'write', input: {path: p}}, ctx('/p/q'));
      assert.deepEqual(calls(read()).map((c) => c.path), [
        '/abs/a.txt', '/p/q/rel.txt', '/p/q/at.txt', path.join(os.homedir(), 'in-home.txt'), os.homedir(),
        '/p/q/a b c.txt', '/p/up.txt', '', '',
      ]);
    });
  });

  it('waits for each run, one at a time in the order of the calls', async () => {
    await withProgram('echo "start $(cat)" >>"$OUT"; sleep 0.3; echo end >>"$OUT"', async ({read}) => {
      const on = register(factory);
      const pending = ['s1', 's2', 's3'].map((reason) => on.session_start({reason}, ctx()));
      await pending[0];
      assert.match(read(), /^start .*"s1".*\nend\n$/, 'the first call resolves once its run has ended');
      await Promise.all(pending);
      const lines = read().split('\n').filter(Boolean).map((l) => l.replace(/^start .*"(s\d)".*/, '$1'));
      assert.deepEqual(lines, ['s1', 'end', 's2', 'end', 's3', 'end']);
    });
  });

  it('goes on after 2 s with a program that never ends, and ends it', async () => {
    await withProgram('echo $$ >>"$OUT"; exec sleep 30', async ({read}) => {
      const on = register(factory);
      const t0 = Date.now();
      assert.equal(await on.tool_call({toolName: 'edit', input: {path: '/p/x'}}, ctx()), undefined);
      const took = Date.now() - t0;
      assert.ok(took >= 1900 && took < 3500, `${took} ms`);
      const pid = Number(read().trim());
      await new Promise((r) => setTimeout(r, 200));
      assert.throws(() => process.kill(pid, 0), /ESRCH/, 'the program was ended');
    });
  });

  it('never throws, whatever comes in or however the program fails', async () => {
    const inputs = async (on) => {
      const broken = {cwd: '/p', sessionManager: {getSessionId: () => {
        throw new Error('no session');
      }}};
      for (const name of Object.keys(on)) {
        for (const [event, c] of [[undefined, undefined], [null, ctx()], [{}, {}], [{toolName: 'write'}, broken],
          [{toolName: 'edit', input: null}, ctx()], [{toolName: 'write', input: {path: 1n}}, ctx()]]) {
          assert.equal(await on[name](event, c), undefined, name);
        }
      }
    };
    const saved = process.env.PATH;
    process.env.PATH = '/nonexistent';
    try {
      const t0 = Date.now();
      await inputs(register(factory));
      assert.ok(Date.now() - t0 < 1500, 'a missing program costs no waiting');
    } finally {
      process.env.PATH = saved;
    }
    await withProgram('exit 3', async () => inputs(register(factory)));
    await withProgram('', async ({dir}) => {
      fs.chmodSync(path.join(dir, 'quarvo-hook'), 0o644);
      await inputs(register(factory));
    });
  });
});
