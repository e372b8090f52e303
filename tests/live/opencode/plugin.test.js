'use strict';
// The plugin on its own, outside opencode: its version is the program's, and
// its hooks, called as opencode calls them, start the program only for the
// calls it uses, with the object the README shows, one at a time, and never
// fail or wait long however the program behaves.
const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {describe, it, before, after} = require('node:test');
const {binaries, PLUGIN, ROOT} = require('../lib/opencode-ui/session.js');

// The plugin module, loaded as opencode loads it (an ES module).
const loadPlugin = () => import(`data:text/javascript,${encodeURIComponent(fs.readFileSync(PLUGIN, 'utf8'))}`).then((m) => m.default);

// A folder with a `quarvo-hook` of the given shell body first on PATH while
// `fn` runs; the body gets `$OUT`, a file it may append to.
async function withProgram(body, fn) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarvo-opencode-plugin-'));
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

// Each line the recording program wrote, parsed.
const calls = (text) => text.split('\n').filter(Boolean).map((l) => JSON.parse(l));
const RECORD = 'echo "$*" >>"$OUT.argv"; cat >>"$OUT"; echo >>"$OUT"';

const ev = (type, properties) => ({event: {id: `evt_${type}`, type, properties}});
const info = (id, parentID) => ({id, directory: '/p', ...(parentID ? {parentID} : {})});

describe('the plugin', () => {
  let plugin;
  before(async () => {
    plugin = await loadPlugin();
  });

  it('carries the program\'s version', () => {
    const cmake = /project\(quarvo_hook VERSION ([0-9.]+)/.exec(fs.readFileSync(path.join(ROOT, 'CMakeLists.txt'), 'utf8'));
    assert.ok(cmake);
    assert.equal(plugin.id, 'quarvo-hook');
    assert.equal(plugin.version, cmake[1]);
    assert.equal(execFileSync(binaries().hook, ['version'], {encoding: 'utf8'}), `${plugin.version}\n`);
  });

  it('sends the calls the program uses, as one object each, with the subagent\'s parent', async () => {
    await withProgram(RECORD, async ({read, out}) => {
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
      assert.deepEqual(fs.readFileSync(`${out}.argv`, 'utf8').split('\n').filter(Boolean), Array(9).fill('opencode'));
    });
  });

  it('runs `quarvo-hook kilo` inside Kilo Code CLI, which sets KILO_PID', async () => {
    await withProgram(RECORD, async ({out}) => {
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
      assert.deepEqual(fs.readFileSync(`${out}.argv`, 'utf8').split('\n').filter(Boolean), ['kilo', 'opencode']);
    });
  });

  it('waits for each run, one at a time in the order of the calls', async () => {
    // Each run takes 300 ms and notes when it started and ended.
    await withProgram('echo "start $(cat)" >>"$OUT"; sleep 0.3; echo end >>"$OUT"', async ({read}) => {
      const hooks = await plugin.server({directory: '/p'});
      const pending = [1, 2, 3].map((n) => hooks['chat.message']({sessionID: `s${n}`}, {}));
      await pending[0];
      assert.match(read(), /^start .*"s1".*\nend\n$/, 'the first call resolves once its run has ended');
      await Promise.all(pending);
      const lines = read().split('\n').filter(Boolean).map((l) => l.replace(/^start .*"(s\d)".*/, '$1'));
      assert.deepEqual(lines, ['s1', 'end', 's2', 'end', 's3', 'end']);
    });
  });

  it('goes on after 2 s with a program that never ends, and ends it', async () => {
    await withProgram('echo $$ >>"$OUT"; exec sleep 30', async ({read}) => {
      const hooks = await plugin.server({directory: '/p'});
      const t0 = Date.now();
      await hooks.event(ev('session.idle', {sessionID: 's'}));
      const took = Date.now() - t0;
      assert.ok(took >= 1900 && took < 3500, `${took} ms`);
      const pid = Number(read().trim());
      await new Promise((r) => setTimeout(r, 200));
      assert.throws(() => process.kill(pid, 0), /ESRCH/, 'the program was ended');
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
    const saved = process.env.PATH;
    process.env.PATH = '/nonexistent';
    try {
      const t0 = Date.now();
      await inputs(await plugin.server({directory: '/p'}));
      assert.ok(Date.now() - t0 < 1500, 'a missing program costs no waiting');
    } finally {
      process.env.PATH = saved;
    }
    await withProgram('exit 3', async () => inputs(await plugin.server({directory: '/p'})));
    await withProgram('', async ({dir}) => {
      fs.chmodSync(path.join(dir, 'quarvo-hook'), 0o644);
      await inputs(await plugin.server({directory: '/p'}));
    });
  });
});
