'use strict';
// The extension on its own, outside pi: its version is the program's, and
// its handlers, called as pi calls them, start the program only for the calls
// it uses, with the object the README shows, one at a time; they return
// nothing and never fail or wait long however the program behaves.
const assert = require('node:assert/strict');
const os = require('node:os');
const path = require('node:path');
const {describe, it, before} = require('node:test');
const {argvOf, calls, checkAnyProgram, checkGivenUp, checkOneAtATime, checkVersion, loadModule, withProgram, RECORD} =
    require('../lib/stub-program.js');
const {binaries, EXTENSION} = require('./session.js');

const PREFIX = 'quarvo-pi-extension-';

// The handlers the factory registers on a stand-in for pi's API.
function register(factory) {
  const handlers = {};
  factory({on: (name, fn) => {
    assert.equal(handlers[name], undefined, `one handler for ${name}`);
    handlers[name] = fn;
  }});
  return handlers;
}

const ctx = (cwd = '/p') => ({cwd, hasUI: true, sessionManager: {getSessionId: () => 'S1', getSessionFile: () => '/f'}});

describe('the extension', () => {
  let factory;
  before(async () => {
    factory = await loadModule(EXTENSION);
  });

  it('carries the program\'s version', () => checkVersion(factory.version, binaries().hook));

  it('sends the calls the program uses, one object each, and returns nothing to pi', async () => {
    await withProgram(PREFIX, RECORD, async ({read, out}) => {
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
      assert.deepEqual(argvOf(out), Array(8).fill('pi'));
    });
  });

  it('names the file as pi\'s tools take the path', async () => {
    await withProgram(PREFIX, RECORD, async ({read}) => {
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
    await checkOneAtATime(PREFIX, () => {
      const on = register(factory);
      return (reason) => on.session_start({reason}, ctx());
    });
  });

  it('goes on after 2 s with a program that never ends, and ends it', async () => {
    await checkGivenUp(PREFIX, () => {
      const on = register(factory);
      return () => on.tool_call({toolName: 'edit', input: {path: '/p/x'}}, ctx());
    }, (answer) => assert.equal(answer, undefined));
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
    await checkAnyProgram(PREFIX, () => inputs(register(factory)));
  });
});
