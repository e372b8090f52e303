// quarvo-hook for opencode: hands each session start, prompt, end of turn and
// file-tool call to `quarvo-hook opencode` (found on PATH; `quarvo-hook kilo`
// inside Kilo Code CLI, opencode's fork, which loads this file unchanged) as
// one JSON object on its standard input:
//   {"hook": "event" | "chat.message" | "tool.execute.before" | "tool.execute.after",
//    "input": ..., "output": ... or null, "directory": "<project folder>",
//    "parentID": "<parent session>"   (only for a subagent's session)}
// Calls run one at a time in the order opencode makes them, each awaited (so
// the program reads a file before the tool changes it) and ended after
// LIMIT_MS; nothing here ever throws into opencode.
import {spawn} from 'node:child_process';

const VERSION = '0.5.0'; // the program's version
const LIMIT_MS = 2000;
const FILE_TOOLS = new Set(['write', 'edit', 'apply_patch']);
const EVENTS = new Set(['session.created', 'session.idle', 'session.deleted']);

// The program's command for the agent this runs in: Kilo Code CLI sets
// KILO_PID in its own process at start, opencode does not.
const command = () => (process.env.KILO_PID ? 'kilo' : 'opencode');

// Runs the program once with `text` on its standard input; resolves when it
// has ended, could not start, or was killed after LIMIT_MS.
function run(text) {
  return new Promise((resolve) => {
    let timer;
    const done = () => {
      clearTimeout(timer);
      resolve();
    };
    try {
      const child = spawn('quarvo-hook', [command()], {stdio: ['pipe', 'ignore', 'ignore']});
      timer = setTimeout(() => {
        try {
          child.kill('SIGKILL');
        } catch {}
        done();
      }, LIMIT_MS);
      child.on('error', done); // not on PATH, or not runnable
      child.on('exit', done);
      child.stdin.on('error', () => {}); // it ended without reading
      child.stdin.end(text);
    } catch {
      done();
    }
  });
}

async function server({directory}) {
  const parents = new Map(); // a subagent's session id -> its parent's
  let queue = Promise.resolve();
  const send = (hook, input, output, sessionID) => {
    let text;
    try {
      const call = {hook, input, output: output ?? null, directory};
      if (parents.has(sessionID)) call.parentID = parents.get(sessionID);
      text = JSON.stringify(call);
    } catch {
      return queue;
    }
    queue = queue.then(() => run(text));
    return queue;
  };
  return {
    event: async ({event}) => {
      try {
        const props = (event && event.properties) || {};
        const info = props.info || {};
        if ((event.type === 'session.created' || event.type === 'session.updated') && info.parentID) {
          parents.set(info.id, info.parentID);
        }
        if (EVENTS.has(event.type)) await send('event', event, null, props.sessionID || info.id);
      } catch {}
    },
    'chat.message': async (input, output) => {
      try {
        await send('chat.message', input, output, input && input.sessionID);
      } catch {}
    },
    'tool.execute.before': async (input, output) => {
      try {
        if (input && FILE_TOOLS.has(input.tool)) await send('tool.execute.before', input, output, input.sessionID);
      } catch {}
    },
    'tool.execute.after': async (input, output) => {
      try {
        if (input && FILE_TOOLS.has(input.tool)) await send('tool.execute.after', input, output, input.sessionID);
      } catch {}
    },
  };
}

export default {id: 'quarvo-hook', version: VERSION, server};
