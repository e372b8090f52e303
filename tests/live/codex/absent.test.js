'use strict';
// Codex CLI with the hook registered by install in ~/.codex/hooks.json and the
// program gone from its PATH: a prompt whose patch adds a file and changes it
// runs as without the hook, with no failed hook shown.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {it} = require('node:test');
const {runWithoutProgram, troubleIn} = require('../lib/absent.js');
const {startServer} = require('../lib/stand-in.js');
const {prepare} = require('./session.js');

const PATCHES = [
  '*** Begin Patch\n*** Add File: c.txt\n+one\n+two\n*** End Patch\n',
  '*** Begin Patch\n*** Update File: c.txt\n@@\n one\n-two\n+zwei\n*** End Patch\n',
];

function send(res, type, fields) {
  res.write(`event: ${type}\ndata: ${JSON.stringify({type, ...fields})}\n\n`);
}

// A Responses API stand-in for gpt-5.5, which Codex offers apply_patch as a
// freeform tool: each patch of PATCHES in turn, one per tool result, then
// "Done."; the side request for the thread's title gets a title.
async function startPatchStandIn() {
  let n = 0;
  const server = await startServer({
    route: /^\/v1\/responses(\?|$)/,
    errorBody: (status, message) => ({error: {message, type: 'invalid_request_error', code: status}}),
    answer: (entry, res) => {
      const id = `resp_${++n}`;
      const body = entry.body;
      const results = (body.input || []).filter((i) => i && i.type === 'custom_tool_call_output').length;
      let item;
      if (body.text && body.text.format && body.text.format.type === 'json_schema') {
        item = {type: 'message', id: `msg_${n}`, role: 'assistant', status: 'completed',
          content: [{type: 'output_text', text: JSON.stringify({title: 'absent'}), annotations: []}]};
      } else if (results < PATCHES.length) {
        item = {type: 'custom_tool_call', id: `ctc_${n}`, call_id: `call_${n}`, name: 'apply_patch',
          input: PATCHES[results], status: 'completed'};
      } else {
        item = {type: 'message', id: `msg_${n}`, role: 'assistant', status: 'completed',
          content: [{type: 'output_text', text: 'Done.', annotations: []}]};
      }
      res.writeHead(200, {'content-type': 'text/event-stream', 'cache-control': 'no-cache'});
      send(res, 'response.created', {response: {id}});
      send(res, 'response.output_item.added', {output_index: 0, item});
      send(res, 'response.output_item.done', {output_index: 0, item});
      send(res, 'response.completed', {response: {id, usage: {input_tokens: 10, output_tokens: 5, total_tokens: 15}}});
      res.end();
    },
  });
  return {...server, url: `${server.url}/v1`};
}

it('a prompt and a patch run, and no hook error shows, without the program on PATH', async () => {
  const ctx = await prepare();
  await ctx.standIn.close();
  ctx.standIn = await startPatchStandIn();
  // gpt-5.5, the model that gets apply_patch, kept from its upgrade notice.
  fs.writeFileSync(path.join(ctx.home, '.codex/config.toml'), [
    'model = "gpt-5.5"', 'model_provider = "stand-in"', 'check_for_update_on_startup = false',
    '[model_providers.stand-in]', 'name = "stand-in"', `base_url = "${ctx.standIn.url}"`,
    'wire_api = "responses"', 'env_key = "STAND_IN_KEY"',
    `[projects."${ctx.app}"]`, 'trust_level = "trusted"',
    '[notice.model_migrations]', '"gpt-5.5" = "gpt-6-sol"', '',
  ].join('\n'));
  const s = await runWithoutProgram(ctx, {
    argv: [ctx.codex, '--dangerously-bypass-hook-trust'],
    ready: /for shortcuts/,
    prompt: 'add c.txt and change it',
    quit: '/quit',
    edited: {'c.txt': 'one\nzwei\n'},
  });
  try {
    assert.ok(s.exited, `the agent ended after /quit; screen:\n${s.screen}`);
    assert.deepEqual(troubleIn(s.screen), [], s.screen);
    assert.deepEqual(troubleIn(s.text), []);
  } finally {
    await s.close();
  }
});
