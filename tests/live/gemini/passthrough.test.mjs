// The built `quarvo-hook gemini` (QUARVO_HOOK_BIN) run on crafted events in a
// recorded terminal, directly and inside tmux and GNU screen: sequences of
// the lengths where screen's pieces begin and end, up to the longest the
// program writes, must reach the outer terminal whole, as one plain OSC 777
// sequence each, and in the wrapping the hook writes inside the multiplexer.
// First, screen's own limit on what it hands on.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import frame from '../lib/frame.js';
import homeLib from '../lib/home.js';
import processes from '../lib/processes.js';
import terminal from '../lib/terminal.js';

const { macHex, payloadText, screenSequences, sequenceOf, shownSequences, wrappedSequences } = frame;
const { makeHome } = homeLib;
const { endProcessesWith } = processes;
const { startTerminal } = terminal;

const hook = process.env.QUARVO_HOOK_BIN;
const SESSION = 'passthrough-test';
const BUDGET = 4096; // the longest sequence the program writes
const SCREEN_PIECE = 767; // the longest DCS string GNU screen hands on whole

// The sequence a Gemini CLI AfterAgent event in `cwd` calls for, signed with `key`.
function sequenceFor(cwd, key) {
  const text = payloadText({ v: 1, e: 'stop', s: SESSION, c: cwd, b: 0 });
  const signed = `${text.slice(0, -1)},"h":"${macHex(key, text)}"}`;
  return sequenceOf(Buffer.from(signed, 'utf8').toString('base64url'));
}

// A working directory whose AfterAgent sequence is `length` bytes long, or
// is the longest within the budget (length 'longest'). Base64 leaves out some
// lengths, so a length asked for may not exist.
function cwdFor(length, key) {
  let best = null;
  for (let n = 1; n < BUDGET; n++) {
    const cwd = `/work/${'d'.repeat(n)}`;
    const len = sequenceFor(cwd, key).length;
    if (len === length) return cwd;
    if (len > BUDGET) break;
    best = cwd;
  }
  if (length === 'longest') return best;
  throw new Error(`no sequence of ${length} bytes`);
}

const bodyOf = (sequence) => sequence.slice(sequenceOf('').length - 1, -1);

// Where a sequence is cut for screen: just below, at and just above one
// piece, at and just above two, and the longest the program writes.
const LENGTHS = [766, 767, 769, 1534, 1535, 'longest'];

const MUXES = [
  { title: 'directly in the terminal', mux: null, conf: '', passes: true },
  { title: 'inside tmux with allow-passthrough on', mux: 'tmux', conf: 'set -g allow-passthrough on\n', passes: true },
  { title: 'inside tmux with its default settings', mux: 'tmux', conf: '', passes: false },
  { title: 'inside GNU screen', mux: 'screen', conf: '', passes: true },
];

// Runs `argv` to its end in a recorded terminal in `dir` (also its HOME),
// inside the multiplexer of `setup`; resolves to the bytes that reached the
// terminal and those written inside the multiplexer, as latin1 strings.
async function runInTerminal(setup, dir, argv) {
  const term = startTerminal({
    dir, name: 'outer', argv, cwd: dir,
    env: { PATH: process.env.PATH, HOME: dir, TERM: 'xterm-256color', LANG: 'C.UTF-8' },
    mux: setup.mux, muxConf: setup.conf,
  });
  try {
    assert.ok(await term.waitExit(30000), 'the program ran to its end');
  } finally {
    term.kill();
    endProcessesWith(`HOME=${dir}`);
  }
  return { outer: term.bytes().toString('latin1'), inner: term.innerBytes()?.toString('latin1') ?? null };
}

// The limit the pieces are cut for, and what it means for Claude Code, which
// wraps a sequence for screen in one DCS string with its ESC doubled (one
// byte more): a string of 767 bytes passes, one of 768 is dropped.
describe('GNU screen with one DCS string a sequence, as Claude Code writes them', () => {
  it('hands on sequences of up to 766 bytes and drops longer ones', async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarvo-screen-'));
    try {
      const lengths = [700, 766, 767, 768, 1000];
      const sequences = lengths.map((n) => sequenceOf('A'.repeat(n - sequenceOf('').length)));
      const wrapped = sequences.map((s) => `\x1bP${s.replace(/\x1b/g, '\x1b\x1b')}\x1b\\`).join('');
      fs.writeFileSync(path.join(dir, 'wrapped'), Buffer.from(wrapped, 'latin1'));
      const { outer } = await runInTerminal(MUXES.at(-1), dir, ['sh', '-c', 'cat wrapped; sleep 0.3']);
      assert.deepEqual(shownSequences(outer).map((b) => sequenceOf(b).length), [700, 766]);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});

for (const setup of MUXES) {
  describe(setup.title, () => {
    let home;
    let outer;
    let inner;
    let sequences;
    before(async () => {
      assert.ok(hook, 'QUARVO_HOOK_BIN must be set (run tests/live/gemini/run.sh)');
      home = await makeHome('quarvo-passthrough-');
      const events = path.join(home.home, 'events');
      fs.mkdirSync(events);
      sequences = LENGTHS.map((length, i) => {
        const cwd = cwdFor(length, home.key);
        const event = { session_id: SESSION, cwd, hook_event_name: 'AfterAgent', prompt: 'p', prompt_response: 'r' };
        fs.writeFileSync(path.join(events, `${i}.json`), JSON.stringify(event));
        return sequenceFor(cwd, home.key);
      });
      const script = path.join(home.home, 'hooks.sh');
      fs.writeFileSync(script, `for i in ${LENGTHS.map((_, i) => i).join(' ')}; do\n` +
        `  '${hook}' gemini < '${events}'/$i.json\ndone\nsleep 0.3\n`);
      ({ outer, inner } = await runInTerminal(setup, home.home, ['sh', script]));
    });
    after(async () => {
      await home?.close();
    });

    it('runs on sequences of the lengths asked for, up to the longest within the budget', () => {
      const lengths = sequences.map((s) => s.length);
      assert.deepEqual(lengths.slice(0, -1), LENGTHS.slice(0, -1));
      assert.ok(lengths.at(-1) > BUDGET - 4 && lengths.at(-1) <= BUDGET, `${lengths.at(-1)}`);
    });

    // Sequences compared by their length and place, so a failure names them briefly.
    const sameSequences = (found, what) => {
      assert.equal(found.length, sequences.length, `${what}: ${found.map((s) => s.length)}`);
      sequences.forEach((s, i) => assert.ok(found[i] === s, `${what}: the ${s.length}-byte sequence`));
    };

    if (setup.passes) {
      it('lets every sequence reach the outer terminal whole, in order', () => {
        sameSequences(shownSequences(outer).map((b) => sequenceOf(b)), 'the outer terminal');
        for (const s of sequences) assert.ok(outer.includes(s), `${s.length} bytes not in one piece`);
      });
    } else {
      it('lets nothing of them reach the outer terminal', () => {
        assert.deepEqual(shownSequences(outer), []);
        for (const s of sequences) assert.ok(!outer.includes(bodyOf(s).slice(0, 40)), `${s.length} bytes`);
      });
    }

    if (setup.mux === 'tmux') {
      it('writes each sequence in one tmux passthrough', () => {
        sameSequences(wrappedSequences(inner, 'tmux').map((b) => sequenceOf(b)), 'inside tmux');
      });
    }
    if (setup.mux === 'screen') {
      it(`writes each sequence in DCS pieces of at most ${SCREEN_PIECE} bytes`, () => {
        const found = screenSequences(inner);
        sameSequences(found.map((f) => f.sequence), 'inside screen');
        for (const f of found) assert.ok(f.pieces.every((n) => n <= SCREEN_PIECE), `${f.pieces}`);
      });
    }
  });
}
