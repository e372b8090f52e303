'use strict';
// A scripted stand-in for the model's Messages API on 127.0.0.1. Every
// POST /v1/messages is answered as a server-sent event stream built from what
// the script returns for that request; every request is kept for the checks.
const {serveLoopback} = require('../lib/loopback.js');

// Where a request stands: `prompt` is the text of the latest user message that
// starts a turn (a prompt of ours or a task notification), `step` the number of
// tool results after it, `subagent` whether the conversation is a subagent's
// (its first user message holds SUBAGENT_MARK).
const SUBAGENT_MARK = '[subagent]';

function userTexts(message) {
  if (message.role !== 'user') return [];
  if (typeof message.content === 'string') return [message.content];
  return message.content.filter((b) => b.type === 'text').map((b) => b.text);
}

function toolResults(message) {
  if (message.role !== 'user' || typeof message.content === 'string') return 0;
  return message.content.filter((b) => b.type === 'tool_result').length;
}

function isTurnStart(text) {
  return /\[turn:[a-z-]+\]/.test(text) || text.includes('<task-notification>') ||
      text.includes(SUBAGENT_MARK);
}

// Describes a request body as {subagent, prompt, step}.
function describe(body) {
  const messages = body.messages || [];
  const first = messages.find((m) => m.role === 'user');
  const subagent = !!first && userTexts(first).some((t) => t.includes(SUBAGENT_MARK));
  let prompt = '';
  let step = 0;
  for (const m of messages) {
    const start = userTexts(m).find(isTurnStart);
    if (start !== undefined) {
      prompt = start;
      step = 0;
    }
    step += toolResults(m);
  }
  return {subagent, prompt, step};
}

// The event stream of one assistant message: optional text, then tool_use
// blocks whose input is streamed as input_json_delta in two pieces.
function sse(res, id, reply) {
  const send = (type, data) =>
    res.write(`event: ${type}\ndata: ${JSON.stringify({type, ...data})}\n\n`);
  send('message_start', {
    message: {
      id: `msg_${id}`, type: 'message', role: 'assistant', model: 'claude-stand-in',
      content: [], stop_reason: null, stop_sequence: null,
      usage: {input_tokens: 10, output_tokens: 1},
    },
  });
  let index = 0;
  if (reply.text) {
    send('content_block_start', {index, content_block: {type: 'text', text: ''}});
    send('content_block_delta', {index, delta: {type: 'text_delta', text: reply.text}});
    send('content_block_stop', {index});
    index++;
  }
  for (const tool of reply.tools || []) {
    send('content_block_start',
        {index, content_block: {type: 'tool_use', id: tool.id, name: tool.name, input: {}}});
    const json = JSON.stringify(tool.input);
    const half = Math.floor(json.length / 2);
    for (const part of [json.slice(0, half), json.slice(half)]) {
      send('content_block_delta', {index, delta: {type: 'input_json_delta', partial_json: part}});
    }
    send('content_block_stop', {index});
    index++;
  }
  const stop = reply.tools && reply.tools.length ? 'tool_use' : 'end_turn';
  send('message_delta', {delta: {stop_reason: stop, stop_sequence: null}, usage: {output_tokens: 5}});
  send('message_stop', {});
  res.end();
}

// Starts the stand-in. `script(where, body)` returns (or resolves to) a reply
// {text, tools: [{name, input}]}; tool ids are numbered here. Resolves to
// {url, requests, close()}; `requests` holds {url, body, where, reply}.
async function startStandIn(script) {
  const requests = [];
  let toolIds = 0;
  const server = await serveLoopback(async (req, raw, res) => {
    const entry = {method: req.method, url: req.url, body: null, where: null, reply: null};
    requests.push(entry);
    if (req.method !== 'POST' || !/^\/v1\/messages(\?|$)/.test(req.url)) {
      res.writeHead(404, {'content-type': 'application/json'});
      res.end(JSON.stringify({type: 'error', error: {type: 'not_found_error', message: 'stand-in'}}));
      return;
    }
    try {
      entry.body = JSON.parse(raw.toString('utf8'));
      entry.where = describe(entry.body);
      const reply = await script(entry.where, entry.body);
      for (const tool of reply.tools || []) tool.id = `toolu_${String(toolIds++).padStart(2, '0')}`;
      entry.reply = reply;
      res.writeHead(200, {'content-type': 'text/event-stream', 'cache-control': 'no-cache'});
      sse(res, requests.length, reply);
    } catch (err) {
      entry.error = String(err && err.stack || err);
      res.writeHead(500, {'content-type': 'application/json'});
      res.end(JSON.stringify({type: 'error', error: {type: 'api_error', message: 'stand-in failed'}}));
    }
  });
  return {url: server.url, requests, close: server.close};
}

module.exports = {startStandIn, SUBAGENT_MARK};
