// quarvo-hook for pi and oh-my-pi: hands each session start, prompt, file-tool
// call, end of the agent's run and shutdown to `quarvo-hook pi` (`quarvo-hook
// omp` inside oh-my-pi; found on PATH) as one JSON object on its standard input:
//   {"event": "session_start" | "before_agent_start" | "tool_call" | "tool_result"
//             | "agent_end" | "session_shutdown",
//    "sessionId": "<pi's session id>", "cwd": "<the folder pi runs in>",
//    "reason": "..."                       (session_start, session_shutdown)
//    "toolName": "write" | "edit", "path": "<the file, absolute>"   (tool_call, tool_result)
//    "paths": ["<file>", ...]  in path's stead for an edit of several files
//                              (oh-my-pi's hashline patch, one header a file)
//    "isError": true | false}              (tool_result)
// Calls run one at a time in the order pi makes them, each awaited (so the
// program reads a file before the tool changes it) and ended after LIMIT_MS.
// Nothing here ever throws into pi (a throw in tool_call would block the
// tool) and every handler returns nothing, so pi goes on unchanged.
import {spawn} from 'node:child_process';
import {homedir} from 'node:os';
import {isAbsolute, resolve} from 'node:path';

const VERSION = '0.5.0'; // the program's version
const LIMIT_MS = 2000;
const FILE_TOOLS = new Set(['write', 'edit']);

// Runs the program once with `text` on its standard input; resolves when it
// has ended, could not start, or was killed after LIMIT_MS.
function run(command, text) {
  return new Promise((done) => {
    let timer;
    const end = () => {
      clearTimeout(timer);
      done();
    };
    try {
      const child = spawn('quarvo-hook', [command], {stdio: ['pipe', 'ignore', 'ignore']});
      timer = setTimeout(() => {
        try {
          child.kill('SIGKILL');
        } catch {}
        end();
      }, LIMIT_MS);
      child.on('error', end); // not on PATH, or not runnable
      child.on('exit', end);
      child.stdin.on('error', () => {}); // it ended without reading
      child.stdin.end(text);
    } catch {
      end();
    }
  });
}

// A tool's path as pi's file tools take it: a leading "@" dropped, Unicode
// spaces read as spaces, "~" the home folder, relative to the session's folder.
function toolPath(p, cwd) {
  if (typeof p !== 'string' || p === '') return '';
  let s = p.startsWith('@') ? p.slice(1) : p;
  s = s.replace(/[\u00A0\u2000-\u200A\u202F\u205F\u3000]/g, ' ');
  if (s === '~') s = homedir();
  else if (s.startsWith('~/')) s = homedir() + s.slice(1);
  return isAbsolute(s) ? s : resolve(cwd, s);
}

// The host's command: oh-my-pi hands its extensions its own package's exports
// as `pi.pi`, pi does not (and no variable of oh-my-pi's environment tells
// the two apart).
function hostCommand(pi) {
  try {
    return pi.pi !== null && typeof pi.pi === 'object' ? 'omp' : 'pi';
  } catch {
    return 'pi';
  }
}

// The files a file tool's input names: `path`, or oh-my-pi's `paths`, the
// files of a hashline patch (which has no path of its own), each once.
function toolFiles(toolName, input, cwd) {
  const named = Array.isArray(input.paths) && input.paths.length > 0 ? input.paths : [input.path];
  const files = [...new Set(named.map((p) => toolPath(p, cwd)))].filter((f) => f !== '');
  return files.length > 1 ? {toolName, paths: files} : {toolName, path: files[0] || ''};
}

export default function quarvo(pi) {
  const command = hostCommand(pi);
  let queue = Promise.resolve();
  // Queues one call built from pi's event and context; resolves once it ran.
  const send = (fields, ctx) => {
    let text;
    try {
      let sessionId = '';
      try {
        sessionId = String(ctx.sessionManager.getSessionId() || '');
      } catch {}
      text = JSON.stringify({...fields, sessionId, cwd: String(ctx.cwd || '')});
    } catch {
      return queue;
    }
    queue = queue.then(() => run(command, text));
    return queue;
  };
  const on = (name, build) => {
    pi.on(name, async (event, ctx) => {
      try {
        const fields = build(event || {}, ctx);
        if (fields) await send({event: name, ...fields}, ctx);
      } catch {}
      return undefined;
    });
  };
  const fileTool = (event, ctx) => {
    if (!FILE_TOOLS.has(event.toolName)) return null;
    return toolFiles(event.toolName, event.input || {}, String(ctx.cwd || ''));
  };
  on('session_start', (event) => ({reason: String(event.reason || '')}));
  on('before_agent_start', () => ({}));
  on('tool_call', fileTool);
  on('tool_result', (event, ctx) => {
    const tool = fileTool(event, ctx);
    return tool && {...tool, isError: event.isError === true};
  });
  on('agent_end', () => ({}));
  on('session_shutdown', (event) => ({reason: String(event.reason || '')}));
}

quarvo.version = VERSION;
