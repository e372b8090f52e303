// Pieces that any real-agent test needs: a temporary HOME furnished like the
// terminal's (link socket and key), the OSC 777 frames in a terminal byte
// stream, and the payload's HMAC.
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const OPENER = '\x1b]777;quarvo-link;';
const BEL = '\x07';
const MAC_TAIL = 40; // ,"h":"<32 hex digits>"}

// A fresh temporary HOME with ~/.quarvo holding a served link.sock and a
// random 32-byte link.key. close() stops serving the socket and, unless
// asked to keep it, removes the tree.
export async function makeHome(prefix = 'quarvo-agent-') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const state = path.join(dir, '.quarvo');
  fs.mkdirSync(state, { mode: 0o700 });
  const key = crypto.randomBytes(32);
  fs.writeFileSync(path.join(state, 'link.key'), key, { mode: 0o600 });
  const server = net.createServer((c) => c.destroy());
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(path.join(state, 'link.sock'), resolve);
  });
  return {
    dir,
    state,
    key,
    async close({ keep = false } = {}) {
      await new Promise((resolve) => server.close(resolve));
      if (!keep) fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Every quarvo-link sequence in a terminal byte stream (a latin1 string), in
// order, each as { body, signed } with the signed payload text decoded.
export function frames(stream) {
  const out = [];
  let at = 0;
  for (;;) {
    const start = stream.indexOf(OPENER, at);
    if (start < 0) return out;
    const end = stream.indexOf(BEL, start + OPENER.length);
    if (end < 0) throw new Error(`unterminated sequence at byte ${start}`);
    const body = stream.slice(start + OPENER.length, end);
    if (!/^[A-Za-z0-9_-]*$/.test(body)) throw new Error(`not base64url: ${JSON.stringify(body)}`);
    out.push({ body, signed: Buffer.from(body, 'base64url').toString('utf8') });
    at = end + 1;
  }
}

// The payload text of a signed text after checking its "h": the first 16
// bytes of HMAC-SHA-256 under `key` over the text without "h". Throws when
// "h" is missing or wrong.
export function verifiedText(signed, key) {
  const m = /,"h":"([0-9a-f]{32})"\}$/.exec(signed);
  if (!m || signed.length <= MAC_TAIL) throw new Error(`no "h" in ${signed}`);
  const text = signed.slice(0, signed.length - MAC_TAIL) + '}';
  const mac = crypto.createHmac('sha256', key).update(text, 'utf8').digest('hex').slice(0, 32);
  if (mac !== m[1]) throw new Error(`"h" ${m[1]} is not the HMAC ${mac} of ${text}`);
  return text;
}

// The snapshot name of a file path: SHA-256 of its bytes, first 16 as hex.
export function snapshotName(filePath) {
  return crypto.createHash('sha256').update(filePath, 'utf8').digest('hex').slice(0, 32);
}

// Runs `fn` until it returns a truthy value, every `everyMs`, for at most
// `timeoutMs`; throws with `what` after that.
export async function waitFor(what, fn, timeoutMs, everyMs = 100) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, everyMs));
  }
}
