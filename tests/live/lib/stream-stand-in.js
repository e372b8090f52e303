'use strict';
// A scripted stand-in for an OpenAI Chat Completions API on 127.0.0.1, as
// opencode's built-in "@ai-sdk/openai-compatible" provider calls it: every
// POST .../chat/completions is answered as a server-sent event stream of
// chat.completion.chunk objects built from what the script returns for that
// request; every request is kept for the checks.
const {startServer} = require('./stand-in.js');
// A subagent's conversation starts with a prompt holding SUBAGENT_MARK; the
// messages are read as the chat stand-in reads them.
const {textOf, turnOf, SUBAGENT_MARK} = require('./chat-stand-in.js');

// Where a request stands: {kind, subagent, prompt, step}. `kind` is 'title'
// for opencode's side request that names the session (it offers no tools) and
// 'turn' otherwise; `prompt` is the latest user message holding a [turn:NAME]
// mark (or the subagent's prompt), `step` the number of tool results after it.
function describe(body) {
  const messages = body.messages || [];
  const users = messages.filter((m) => m.role === 'user').map((m) => textOf(m.content));
  const subagent = users.length > 0 && users[0].includes(SUBAGENT_MARK);
  const kind = Array.isArray(body.tools) && body.tools.length > 0 ? 'turn' : 'title';
  return {kind, subagent, ...turnOf(messages)};
}

// The event stream of one assistant message: optional text, then tool calls
// whose arguments come in two pieces.
function sse(res, id, reply, model) {
  const created = Math.floor(Date.now() / 1000);
  const chunk = (delta, finish = null, extra = {}) => res.write(`data: ${JSON.stringify({
    id: `chatcmpl-${id}`, object: 'chat.completion.chunk', created, model,
    choices: [{index: 0, delta, finish_reason: finish}], ...extra,
  })}\n\n`);
  chunk({role: 'assistant', content: ''});
  if (reply.text) chunk({content: reply.text});
  (reply.tools || []).forEach((tool, index) => {
    const json = JSON.stringify(tool.input);
    const half = Math.floor(json.length / 2);
    chunk({tool_calls: [{index, id: tool.id, type: 'function', function: {name: tool.name, arguments: json.slice(0, half)}}]});
    chunk({tool_calls: [{index, function: {arguments: json.slice(half)}}]});
  });
  const finish = reply.tools && reply.tools.length ? 'tool_calls' : 'stop';
  chunk({}, finish, {usage: {prompt_tokens: 10, completion_tokens: 5, total_tokens: 15}});
  res.write('data: [DONE]\n\n');
  res.end();
}

// Starts the stand-in. `script(where, body)` returns (or resolves to) a reply
// {text, tools: [{name, input}]} for a turn; the session title is answered
// here. Resolves to {url, requests, close()}; `url` ends in /v1, and
// `requests` holds {method, url, body, where, reply}.
async function startStandIn(script) {
  let toolIds = 0;
  let replies = 0;
  const server = await startServer({
    route: /\/chat\/completions(\?|$)/,
    errorBody: (status, message) => ({error: {message, type: status === 404 ? 'not_found' : 'server_error'}}),
    answer: async (entry, res) => {
      entry.where = describe(entry.body);
      const reply = entry.where.kind === 'title' ? {text: 'Stand-in session'} : await script(entry.where, entry.body);
      for (const tool of reply.tools || []) tool.id = `call_${String(toolIds++).padStart(2, '0')}`;
      entry.reply = reply;
      res.writeHead(200, {'content-type': 'text/event-stream', 'cache-control': 'no-cache'});
      sse(res, ++replies, reply, entry.body.model || 'stand-in');
    },
  });
  return {...server, url: `${server.url}/v1`};
}

module.exports = {startStandIn, SUBAGENT_MARK};
