'use strict';
// A scripted stand-in for an OpenAI-compatible Chat Completions endpoint on
// 127.0.0.1, as Copilot CLI's own-provider mode, Qwen Code and Droid talk to
// it. Every POST /v1/chat/completions is answered from what the script returns
// for that request, streamed as server-sent chunks when the request asks for a
// stream; every request is kept for the checks. GET /v1/models lists one model.
const {serveLoopback} = require('./loopback.js');

// Where a request stands: `prompt` is the text of the latest user message that
// names a turn ([turn:NAME]), `step` the number of tool results after it,
// `subagent` whether the conversation is a subagent's (its first user message
// holds SUBAGENT_MARK), `tools` the names of the tools offered.
const SUBAGENT_MARK = '[subagent]';

function textOf(content) {
  if (typeof content === 'string') return content;
  if (Array.isArray(content)) return content.map((p) => (p && typeof p.text === 'string' ? p.text : '')).join('');
  return '';
}

// Where a conversation (Chat Completions `messages`) stands: {prompt, step},
// `prompt` the latest user message that names a turn or holds
// SUBAGENT_MARK ('' for none), `step` the number of tool results after it.
function turnOf(messages) {
  let prompt = '';
  let step = 0;
  for (const m of messages) {
    if (m.role === 'user') {
      const text = textOf(m.content);
      if (/\[turn:[a-z0-9-]+\]/.test(text) || text.includes(SUBAGENT_MARK)) {
        prompt = text;
        step = 0;
      }
    } else if (m.role === 'tool') {
      step++;
    }
  }
  return {prompt, step};
}

// Describes a request body as {subagent, prompt, step, tools}.
function describe(body) {
  const messages = body.messages || [];
  const users = messages.filter((m) => m.role === 'user').map((m) => textOf(m.content));
  const subagent = users.some((t) => t.includes(SUBAGENT_MARK));
  const {prompt, step} = turnOf(messages);
  const tools = (body.tools || []).map((t) => (t.function ? t.function.name : t.name));
  return {subagent, prompt, step, tools};
}

// The chunks of one assistant message: optional text, then tool calls whose
// arguments come in two pieces.
function chunksOf(id, model, reply) {
  const base = {id: `chatcmpl-${id}`, object: 'chat.completion.chunk', created: Math.floor(Date.now() / 1000), model};
  const chunk = (delta, finish = null) => ({...base, choices: [{index: 0, delta, finish_reason: finish}]});
  const out = [chunk({role: 'assistant', content: ''})];
  if (reply.text) out.push(chunk({content: reply.text}));
  (reply.tools || []).forEach((tool, index) => {
    const args = typeof tool.args === 'string' ? tool.args : JSON.stringify(tool.args);
    const half = Math.floor(args.length / 2);
    out.push(chunk({tool_calls: [{index, id: tool.id, type: 'function', function: {name: tool.name, arguments: args.slice(0, half)}}]}));
    out.push(chunk({tool_calls: [{index, function: {arguments: args.slice(half)}}]}));
  });
  out.push(chunk({}, reply.tools && reply.tools.length ? 'tool_calls' : 'stop'));
  out.push({...base, choices: [], usage: {prompt_tokens: 10, completion_tokens: 5, total_tokens: 15}});
  return out;
}

// The same message as one non-streamed completion.
function completionOf(id, model, reply) {
  const message = {role: 'assistant', content: reply.text || null};
  if (reply.tools && reply.tools.length) {
    message.tool_calls = reply.tools.map((tool) => ({
      id: tool.id, type: 'function',
      function: {name: tool.name, arguments: typeof tool.args === 'string' ? tool.args : JSON.stringify(tool.args)},
    }));
  }
  return {
    id: `chatcmpl-${id}`, object: 'chat.completion', created: Math.floor(Date.now() / 1000), model,
    choices: [{index: 0, message, finish_reason: message.tool_calls ? 'tool_calls' : 'stop'}],
    usage: {prompt_tokens: 10, completion_tokens: 5, total_tokens: 15},
  };
}

// Starts the stand-in. `script(where, body)` returns (or resolves to) a reply
// {text, tools: [{name, args}]} (args an object or a ready JSON string); tool
// call ids are numbered here. Resolves to {url, requests, close()}; `requests`
// holds {method, url, body, where, reply, error}.
async function startStandIn(script) {
  const requests = [];
  let callIds = 0;
  const server = await serveLoopback(async (req, raw, res) => {
    const entry = {method: req.method, url: req.url, body: null, where: null, reply: null};
    requests.push(entry);
    const json = (status, value) => {
      res.writeHead(status, {'content-type': 'application/json'});
      res.end(JSON.stringify(value));
    };
    if (req.method === 'GET' && /^\/v1\/models(\?|$)/.test(req.url)) {
      json(200, {object: 'list', data: [{id: 'stand-in', object: 'model', created: 0, owned_by: 'stand-in'}]});
      return;
    }
    if (req.method !== 'POST' || !/^\/v1\/chat\/completions(\?|$)/.test(req.url)) {
      json(404, {error: {message: 'not served by the stand-in', type: 'invalid_request_error'}});
      return;
    }
    try {
      entry.body = JSON.parse(raw.toString('utf8'));
      entry.where = describe(entry.body);
      const reply = await script(entry.where, entry.body);
      for (const tool of reply.tools || []) tool.id = `call_${String(callIds++).padStart(3, '0')}`;
      entry.reply = reply;
      const model = entry.body.model || 'stand-in';
      if (entry.body.stream) {
        res.writeHead(200, {'content-type': 'text/event-stream', 'cache-control': 'no-cache'});
        for (const c of chunksOf(requests.length, model, reply)) res.write(`data: ${JSON.stringify(c)}\n\n`);
        res.end('data: [DONE]\n\n');
      } else {
        json(200, completionOf(requests.length, model, reply));
      }
    } catch (err) {
      entry.error = String(err && err.stack || err);
      json(500, {error: {message: 'stand-in failed', type: 'server_error'}});
    }
  });
  return {url: `${server.url}/v1`, requests, close: server.close};
}

module.exports = {startStandIn, describe, textOf, turnOf, SUBAGENT_MARK};
