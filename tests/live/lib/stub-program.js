'use strict';
// Testing a plugin or extension module of ours on its own, outside its agent:
// the module loaded as its agent loads it, a `quarvo-hook` of a given shell
// body first on PATH, and the checks every such module is held to (its
// version, one run at a time, the 2-second limit, no waiting for a missing
// program). Agent-neutral.
const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '../../..');

// The default export of the ES module `file`, loaded as an agent loads it.
const loadModule = (file) => import(`data:text/javascript,${encodeURIComponent(fs.readFileSync(file, 'utf8'))}`)
    .then((m) => m.default);

// A folder (named after `prefix`) with a `quarvo-hook` of the given shell
// body first on PATH while `fn` runs; the body gets `$OUT`, a file it may
// append to. `fn` gets {dir, out, read()}, read() the file's text so far.
async function withProgram(prefix, body, fn) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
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

// The body that records each run: its arguments a line of `$OUT.argv`, its
// standard input a line of `$OUT`; `calls` parses those lines, `argvOf` the
// arguments' lines.
const RECORD = 'echo "$*" >>"$OUT.argv"; cat >>"$OUT"; echo >>"$OUT"';
const calls = (text) => text.split('\n').filter(Boolean).map((l) => JSON.parse(l));
const argvOf = (out) => fs.readFileSync(`${out}.argv`, 'utf8').split('\n').filter(Boolean);

// `version` is the program's: CMakeLists.txt's and `hook version`'s.
function checkVersion(version, hook) {
  const cmake = /project\(quarvo_hook VERSION ([0-9.]+)/.exec(fs.readFileSync(path.join(ROOT, 'CMakeLists.txt'), 'utf8'));
  assert.ok(cmake);
  assert.equal(version, cmake[1]);
  assert.equal(execFileSync(hook, ['version'], {encoding: 'utf8'}), `${version}\n`);
}

// With a program whose runs take 300 ms each on PATH, `open()` resolves to
// `start(tag)`, which makes one call whose JSON holds `tag`; three at once
// ("s1" to "s3"): the first resolves once its run has ended, and the runs
// come one at a time in the order of the calls.
async function checkOneAtATime(prefix, open) {
  await withProgram(prefix, 'echo "start $(cat)" >>"$OUT"; sleep 0.3; echo end >>"$OUT"', async ({read}) => {
    const start = await open();
    const pending = ['s1', 's2', 's3'].map((tag) => start(tag));
    await pending[0];
    assert.match(read(), /^start .*"s1".*\nend\n$/, 'the first call resolves once its run has ended');
    await Promise.all(pending);
    const lines = read().split('\n').filter(Boolean).map((l) => l.replace(/^start .*"(s\d)".*/, '$1'));
    assert.deepEqual(lines, ['s1', 'end', 's2', 'end', 's3', 'end']);
  });
}

// With a program that never ends on PATH, `open()` resolves to `call()`,
// which makes one call and resolves to what it gives back (checked by
// `check`): it goes on after about 2 s, and the program has been ended.
async function checkGivenUp(prefix, open, check = () => {}) {
  await withProgram(prefix, 'echo $$ >>"$OUT"; exec sleep 30', async ({read}) => {
    const call = await open();
    const t0 = Date.now();
    check(await call());
    const took = Date.now() - t0;
    assert.ok(took >= 1900 && took < 3500, `${took} ms`);
    const pid = Number(read().trim());
    await new Promise((r) => setTimeout(r, 200));
    assert.throws(() => process.kill(pid, 0), /ESRCH/, 'the program was ended');
  });
}

// `inputs()` run with no program on PATH at all (at no cost in waiting), with
// one that exits at once without reading, and with one that is not
// executable: it must not throw.
async function checkAnyProgram(prefix, inputs) {
  const saved = process.env.PATH;
  process.env.PATH = '/nonexistent';
  try {
    const t0 = Date.now();
    await inputs();
    assert.ok(Date.now() - t0 < 1500, 'a missing program costs no waiting');
  } finally {
    process.env.PATH = saved;
  }
  await withProgram(prefix, 'exit 3', async () => inputs());
  await withProgram(prefix, '', async ({dir}) => {
    fs.chmodSync(path.join(dir, 'quarvo-hook'), 0o644);
    await inputs();
  });
}

module.exports = {argvOf, calls, checkAnyProgram, checkGivenUp, checkOneAtATime, checkVersion, loadModule, withProgram, RECORD};
