'use strict';
// The plugin on its own, outside opencode: its version is the program's, and
// its hooks, called as opencode calls them, start the program only for the
// calls it uses, with the object the README shows, one at a time, and never
// fail or wait long however the program behaves.
const assert = require('node:assert/strict');
const {describe, it, before} = require('node:test');
const {binaries, PLUGIN} = require('../lib/opencode-ui/session.js');
const {argvOf, calls, checkAnyProgram, checkGivenUp, checkOneAtATime, checkVersion, loadModule, withProgram, RECORD} =
    require('../lib/stub-program.js');

const PREFIX = 'quarvo-opencode-plugin-';

const ev = (type, properties) => ({event: {id: `evt_${type}`, type, properties}});
const info = (id, parentID) => ({id, directory: '/p', ...(parentID ? {parentID} : {})});

describe('the plugin', () => {
  let plugin;
  before(async () => {
    plugin = await loadModule(PLUGIN);
  });

  it('carries the program\'s version', () => {
    assert.equal(plugin.id, 'quarvo-hook');
    checkVersion(plugin.version, binaries().hook);
  });

  it('sends the calls the program uses, as one object each, with the subagent\'s parent', async () => {
    await withProgram(PREFIX, RECORD, async ({read, out}) => {
      const hooks = await plugin.server({directory: '/p', worktree: '/'});
      const tool = (name, sessionID, callID) => ({tool: name, sessionID, callID});
      await hooks.event(ev('session.created', {sessionID: 'ses_a', info: info('ses_a')}));
      await hooks.event(ev('message.updated', {sessionID: 'ses_a', info: {}}));
      await hooks.event(ev('session.status', {sessionID: 'ses_a', status: {type: 'busy'}}));
      await hooks['chat.message']({sessionID: 'ses_a'}, {message: {role: 'user'}, parts: []});
      await hooks['tool.execute.before'](tool('read', 'ses_a', 'c0'), {args: {filePath: '/p/x'}});
      await hooks['tool.execute.before'](tool('write', 'ses_a', 'c1'), {args: {filePath: '/p/x', content: 'é\n'}});
      await hooks['tool.execute.after'](tool('bash', 'ses_a', 'c2'), {title: '', output: '', metadata: {}});
      await hooks.event(ev('session.created', {sessionID: 'ses_b', info: info('ses_b', 'ses_a')}));
      await hooks['tool.execute.after'](tool('edit', 'ses_b', 'c3'), {title: 'x', output: '', metadata: {diff: ''}});
      await hooks['tool.execute.before'](tool('apply_patch', 'ses_b', 'c4'), {args: {patchText: ''}});
      await hooks.event(ev('file.edited', {file: '/p/x'}));
      await hooks.event(ev('session.idle', {sessionID: 'ses_b'}));
      await hooks.event(ev('session.idle', {sessionID: 'ses_a'}));
      await hooks.event(ev('session.deleted', {sessionID: 'ses_a', info: info('ses_a')}));
      const got = calls(read());
      assert.deepEqual(got.map((c) => [c.hook, c.input.type || c.input.tool || '', c.parentID]), [
        ['event', 'session.created', undefined],
        ['chat.message', '', undefined],
        ['tool.execute.before', 'write', undefined],
        ['event', 'session.created', 'ses_a'],
        ['tool.execute.after', 'edit', 'ses_a'],
        ['tool.execute.before', 'apply_patch', 'ses_a'],
        ['event', 'session.idle', 'ses_a'],
        ['event', 'session.idle', undefined],
        ['event', 'session.deleted', undefined],
      ]);
      for (const c of got) {
        assert.deepEqual(Object.keys(c), ['hook', 'input', 'output', 'directory', ...(c.parentID ? ['parentID'] : [])]);
        assert.equal(c.directory, '/p');
      }
      assert.deepEqual(got[0].input, ev('session.created', {sessionID: 'ses_a', info: info('ses_a')}).event);
      assert.equal(got[0].output, null);
      assert.deepEqual(got[2].output, {args: {filePath: '/p/x', content: 'é\n'}});
      assert.deepEqual(argvOf(out), Array(9).fill('opencode'));
    });
  });

  it('runs `quarvo-hook kilo` inside Kilo Code CLI, which sets KILO_PID', async () => {
    await withProgram(PREFIX, RECORD, async ({out}) => {
      const hooks = await plugin.server({directory: '/p'});
      const saved = process.env.KILO_PID;
      try {
        process.env.KILO_PID = '4242';
        await hooks['chat.message']({sessionID: 's'}, {});
        process.env.KILO_PID = '';
        await hooks['chat.message']({sessionID: 's'}, {});
      } finally {
        if (saved === undefined) delete process.env.KILO_PID;
        else process.env.KILO_PID = saved;
      }
      assert.deepEqual(argvOf(out), ['kilo', 'opencode']);
    });
  });

  it('waits for each run, one at a time in the order of the calls', async () => {
    await checkOneAtATime(PREFIX, async () => {
      const hooks = await plugin.server({directory: '/p'});
      return (tag) => hooks['chat.message']({sessionID: tag}, {});
    });
  });

  it('goes on after 2 s with a program that never ends, and ends it', async () => {
    await checkGivenUp(PREFIX, async () => {
      const hooks = await plugin.server({directory: '/p'});
      return () => hooks.event(ev('session.idle', {sessionID: 's'}));
    });
  });

  it('never throws, whatever comes in or however the program fails', async () => {
    const inputs = async (hooks) => {
      await hooks.event({event: undefined});
      await hooks.event({});
      await hooks.event(ev('session.idle', undefined));
      await hooks['chat.message'](undefined, undefined);
      await hooks['tool.execute.before'](null, null);
      await hooks['tool.execute.after']({tool: 'write'}, undefined);
      const cyclic = {args: {}};
      cyclic.args.self = cyclic;
      await hooks['tool.execute.before']({tool: 'edit', sessionID: 's'}, cyclic);
      await hooks.event(ev('session.idle', {sessionID: 's'}));
    };
    // Not on PATH at all; exits at once without reading; not executable.
    await checkAnyProgram(PREFIX, async () => inputs(await plugin.server({directory: '/p'})));
  });
});
