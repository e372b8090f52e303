// Gemini CLI with the hook registered by install (in settings.json, and as the
// extension) and the program gone from its PATH: a prompt that writes and
// edits a file runs as without the hook (no prompt blocked by a failed
// BeforeAgent hook), with no hook error shown.
//   GEMINI_JS=.../bundle/gemini.js QUARVO_HOOK_BIN=... node --test absent.test.mjs
import fs from 'node:fs';
import path from 'node:path';
import { it } from 'node:test';

import absent from '../lib/absent.js';
import homeLib from '../lib/home.js';
import register from '../lib/register.js';
import { startModel } from './model.mjs';

const { checkWithoutProgram } = absent;
const { makeHome } = homeLib;
const { install } = register;
const call = (name, args) => [{ functionCall: { name, args } }];

async function run(installArgs) {
  const { GEMINI_JS: geminiJs, QUARVO_HOOK_BIN: hook } = process.env;
  if (!geminiJs || !hook) throw new Error('GEMINI_JS and QUARVO_HOOK_BIN must be set (run tests/live/gemini/run.sh)');
  const h = await makeHome('quarvo-gemini-');
  const ctx = { ...h, app: path.join(h.home, 'app'), rec: path.join(h.home, 'rec'), bin: path.join(h.home, 'bin') };
  for (const dir of [ctx.app, ctx.rec, ctx.bin, path.join(h.home, '.gemini')]) fs.mkdirSync(dir);
  fs.writeFileSync(path.join(h.home, '.gemini', 'settings.json'), JSON.stringify({
    security: { auth: { selectedType: 'gemini-api-key' } },
    general: { enableAutoUpdate: false, enableAutoUpdateNotification: false },
    privacy: { usageStatisticsEnabled: false },
    telemetry: { enabled: false },
  }, null, 2));
  install(hook, h.home, installArgs);
  const file = path.join(ctx.app, 'hello.py');
  ctx.standIn = await startModel([
    call('write_file', { file_path: file, content: "def greet(n):\n    return 'hi ' + n\n" }),
    call('replace', { file_path: file, old_string: "'hi '", new_string: "'hello, '", instruction: 'friendlier' }),
    [{ text: 'Done.' }],
  ]);
  ctx.env = {
    PATH: `${ctx.bin}:${path.dirname(process.execPath)}:/usr/local/bin:/usr/bin:/bin`,
    HOME: h.home,
    TERM: 'xterm-256color',
    LANG: 'C.UTF-8',
    GEMINI_API_KEY: 'not-a-real-key',
    GOOGLE_GEMINI_BASE_URL: ctx.standIn.url,
    GEMINI_CLI_TRUST_WORKSPACE: 'true',
    NO_BROWSER: 'true',
    AGENT_REC_DIR: ctx.rec,
  };
  await checkWithoutProgram(ctx, {
    argv: [process.execPath, geminiJs, '--yolo'],
    ready: /Type your message/,
    prompt: 'make it friendlier',
    quit: '/quit',
    edited: { 'hello.py': "def greet(n):\n    return 'hello, ' + n\n" },
  });
}

it('settings.json: a prompt and an edit run, and no hook error shows, without the program on PATH', () =>
  run(['gemini']));

it('the extension: a prompt and an edit run, and no hook error shows, without the program on PATH', () =>
  run(['--extension', 'gemini']));
