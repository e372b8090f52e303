'use strict';
// Reading what record-hook.sh kept of each hook call, and waiting on it.
// Agent-neutral.
const fs = require('node:fs');
const path = require('node:path');

const readIf = (file, enc) => (fs.existsSync(file) ? fs.readFileSync(file, enc) : null);

// The finished calls in $AGENT_REC_DIR, in the order they began, each as
// {id, dir, argv, env, stdin (Buffer), event (parsed stdin or null), stdout,
//  stderr, status, work (folder or null), base (folder or null)}.
function readRecords(recDir) {
  const out = [];
  for (const id of fs.readdirSync(recDir).sort()) {
    const dir = path.join(recDir, id);
    if (!fs.existsSync(path.join(dir, 'done'))) continue;
    const stdin = fs.readFileSync(path.join(dir, 'stdin'));
    let event = null;
    try {
      event = JSON.parse(stdin.toString('utf8'));
    } catch {
      event = null;
    }
    const env = {};
    for (const line of readIf(path.join(dir, 'env'), 'utf8').split('\n')) {
      const eq = line.indexOf('=');
      if (eq > 0) env[line.slice(0, eq)] = line.slice(eq + 1);
    }
    out.push({
      id, dir, event, stdin, env,
      argv: readIf(path.join(dir, 'argv'), 'utf8').split('\n').filter((s) => s !== ''),
      stdout: readIf(path.join(dir, 'stdout'), 'utf8'),
      stderr: readIf(path.join(dir, 'stderr'), 'utf8'),
      status: Number(readIf(path.join(dir, 'status'), 'utf8')),
      work: fs.existsSync(path.join(dir, 'work')) ? path.join(dir, 'work') : null,
      base: fs.existsSync(path.join(dir, 'base')) ? path.join(dir, 'base') : null,
    });
  }
  return out;
}

// The calls in $AGENT_REC_DIR that began but never finished (the agent, and
// the recorder with it, ended first; the hook itself may have run), in order,
// each as {id, event} (event null when the event is not all there or not JSON).
function readUnfinished(recDir) {
  const out = [];
  for (const id of fs.readdirSync(recDir).sort()) {
    const dir = path.join(recDir, id);
    if (fs.existsSync(path.join(dir, 'done'))) continue;
    let event = null;
    try {
      event = JSON.parse(fs.readFileSync(path.join(dir, 'stdin'), 'utf8'));
    } catch {
      event = null;
    }
    out.push({id, event});
  }
  return out;
}

// Polls every 100 ms until pred(records) holds; rejects after `ms`
// milliseconds with `what` in the message.
async function waitFor(recDir, pred, what, ms = 60000) {
  const end = Date.now() + ms;
  for (;;) {
    const records = readRecords(recDir);
    if (pred(records)) return records;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

module.exports = {readRecords, readUnfinished, waitFor};
