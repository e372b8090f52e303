'use strict';
// pi's extension on its own, called as oh-my-pi calls it: on oh-my-pi's API
// (which carries its package's exports as `pi.pi`) it starts `quarvo-hook
// omp`, and it names the files of oh-my-pi's hashline edit, which oh-my-pi
// hands over as `paths`.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {describe, it, before} = require('node:test');
const {ROOT} = require('./session.js');

const EXTENSION = path.join(ROOT, 'extensions/pi/quarvo.js');
const loadExtension = () => import(`data:text/javascript,${encodeURIComponent(fs.readFileSync(EXTENSION, 'utf8'))}`).then((m) => m.default);

// The handlers the factory registers on a stand-in for the host's API, with
// `extra` members besides `on`.
function register(factory, extra) {
  const handlers = {};
  factory({...extra, on: (name, fn) => {
    handlers[name] = fn;
  }});
  return handlers;
}

// Runs `fn` with a recording `quarvo-hook` first on PATH; resolves to the
// calls it got, each {argv, call}.
async function recorded(fn) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarvo-omp-extension-'));
  const out = path.join(dir, 'out');
  fs.writeFileSync(path.join(dir, 'quarvo-hook'), `#!/bin/sh\n{ echo "$*"; cat; echo; } >>'${out}'\n`, {mode: 0o755});
  const saved = process.env.PATH;
  process.env.PATH = `${dir}:${saved}`;
  try {
    await fn();
    const lines = fs.existsSync(out) ? fs.readFileSync(out, 'utf8').split('\n').filter(Boolean) : [];
    const got = [];
    for (let i = 0; i + 1 < lines.length; i += 2) got.push({argv: lines[i], call: JSON.parse(lines[i + 1])});
    return got;
  } finally {
    process.env.PATH = saved;
    fs.rmSync(dir, {recursive: true, force: true});
  }
}

const ctx = {cwd: '/p', hasUI: true, sessionManager: {getSessionId: () => 'S1'}};
const s = {sessionId: 'S1', cwd: '/p'};

describe('the extension inside oh-my-pi', () => {
  let factory;
  before(async () => {
    factory = await loadExtension();
  });

  it('starts quarvo-hook omp on oh-my-pi\'s API, quarvo-hook pi on any other', async () => {
    const cases = [
      [{pi: {VERSION: '18.2.3'}}, 'omp'],
      [{pi: {}}, 'omp'],
      [{}, 'pi'],
      [{pi: null}, 'pi'],
      [{pi: 'omp'}, 'pi'],
      // A host whose `pi` cannot be read is taken for pi, and loads nothing the worse.
      [Object.defineProperty({}, 'pi', {get() { throw new Error('no'); }}), 'pi'],
    ];
    for (const [api, want] of cases) {
      const got = await recorded(async () => {
        const on = register(factory, api);
        await on.agent_end({type: 'agent_end'}, ctx);
      });
      assert.deepEqual(got, [{argv: want, call: {event: 'agent_end', ...s}}], JSON.stringify(api));
    }
  });

  it('names each file of a hashline patch once, as oh-my-pi\'s tools resolve it', async () => {
    const edit = (input) => ({type: 'tool_call', toolName: 'edit', toolCallId: 'c', input});
    const patch = '*** Begin Patch\n[a.txt#1A2B]\nPUT 1.=1:\n+x\n*** End Patch\n';
    const cases = [
      // One file: oh-my-pi sets `path` and `paths` alike.
      [{input: patch, path: 'a.txt', paths: ['a.txt']}, {path: '/p/a.txt'}],
      [{input: patch, paths: ['/abs/b.txt', 'sub/c.txt']}, {paths: ['/abs/b.txt', '/p/sub/c.txt']}],
      // The same file twice (a header repeated): named once.
      [{input: patch, paths: ['a.txt', '/p/a.txt', 'b.txt']}, {paths: ['/p/a.txt', '/p/b.txt']}],
      [{input: patch, paths: ['a.txt', '/p/a.txt']}, {path: '/p/a.txt'}],
      // A patch without a header oh-my-pi could read: no file.
      [{input: 'garbage'}, {path: ''}],
      [{input: patch, paths: []}, {path: ''}],
      [{input: patch, paths: [7, '', 'a.txt']}, {path: '/p/a.txt'}],
    ];
    for (const [input, want] of cases) {
      const got = await recorded(async () => {
        const on = register(factory, {pi: {}});
        assert.equal(await on.tool_call(edit(input), ctx), undefined);
      });
      assert.deepEqual(got, [{argv: 'omp', call: {event: 'tool_call', toolName: 'edit', ...want, ...s}}], JSON.stringify(input));
    }
  });

  it('sends oh-my-pi\'s events as pi\'s, session_stop not at all', async () => {
    const got = await recorded(async () => {
      const on = register(factory, {pi: {}});
      assert.equal(on.session_stop, undefined);
      await on.session_start({type: 'session_start'}, ctx);
      await on.tool_result({type: 'tool_result', toolName: 'edit', toolCallId: 'c',
        input: {input: 'p', paths: ['a', 'b']}, isError: true}, ctx);
      await on.session_shutdown({type: 'session_shutdown'}, ctx);
    });
    assert.deepEqual(got.map((g) => g.call), [
      {event: 'session_start', reason: '', ...s},
      {event: 'tool_result', toolName: 'edit', paths: ['/p/a', '/p/b'], isError: true, ...s},
      {event: 'session_shutdown', reason: '', ...s},
    ]);
  });
});
