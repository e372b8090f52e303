'use strict';
// A throw-away HOME for an agent run, with the terminal's side of the link in
// its state directory: .quarvo/link.sock as a listening socket and a 32-byte
// link.key. Agent-neutral.
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

// Makes the HOME in the folder `parent`; resolves to {home, state, key,
// close({keep})}. close() stops the socket and removes the folder unless
// `keep` or AGENT_TEST_KEEP is set (then it prints where the folder is, for a
// look after a failure).
async function makeHome(prefix = 'quarvo-agent-', parent = os.tmpdir()) {
  const home = fs.mkdtempSync(path.join(parent, prefix));
  const state = path.join(home, '.quarvo');
  fs.mkdirSync(state, {mode: 0o700});
  const key = crypto.randomBytes(32);
  fs.writeFileSync(path.join(state, 'link.key'), key, {mode: 0o600});
  const server = net.createServer((c) => c.destroy());
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(path.join(state, 'link.sock'), resolve);
  });
  const close = async ({keep = false} = {}) => {
    await new Promise((resolve) => server.close(resolve));
    if (keep || process.env.AGENT_TEST_KEEP) {
      process.stderr.write(`kept ${home}\n`);
    } else {
      fs.rmSync(home, {recursive: true, force: true});
    }
  };
  return {home, state, key, close};
}

// makeHome(prefix) with the folders of a recorded session in it: the
// project `app`, the recording folder `rec`, `bin` (for the quarvo-hook the
// agent finds first on its PATH) and `dirs` (relative to HOME), in the
// folder `parent`. Resolves to the HOME's context with `app`, `rec` and `bin`.
async function makeSessionHome(prefix, dirs = [], parent = os.tmpdir()) {
  const h = await makeHome(prefix, parent);
  const ctx = {...h, app: path.join(h.home, 'app'), rec: path.join(h.home, 'rec'), bin: path.join(h.home, 'bin')};
  for (const dir of [ctx.app, ctx.rec, ctx.bin, ...dirs.map((d) => path.join(h.home, d))]) fs.mkdirSync(dir, {recursive: true});
  return ctx;
}

module.exports = {makeHome, makeSessionHome};
