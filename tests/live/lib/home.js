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

module.exports = {makeHome};
