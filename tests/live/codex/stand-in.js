'use strict';
// A scripted stand-in for OpenAI's Responses API on 127.0.0.1, as Codex CLI
// talks to it (POST /v1/responses, streamed as server-sent events). Each
// prompt has its script: the steps the model takes one request at a time
// (an apply_patch call, or an exec_command call), then "Done.". The step due
// is the number of tool outputs in the request's input since the prompt. The
// side request for the thread's title (its text.format a JSON schema) is
// answered with a title and never with a tool call: Codex would run one in a
// read-only side thread that no hook sees. Every request is kept.
const {startServer} = require('../lib/stand-in.js');

function send(res, type, fields) {
  res.write(`event: ${type}\ndata: ${JSON.stringify({type, ...fields})}\n\n`);
}

const message = (n, text) => ({type: 'message', id: `msg_${n}`, role: 'assistant', status: 'completed',
  content: [{type: 'output_text', text, annotations: []}]});

// A step as the output item Codex acts on: {patch} for apply_patch (a freeform
// tool: the patch text is the input as it is), {cmd} for exec_command.
function itemOf(step, n) {
  if (step.patch !== undefined) {
    return {type: 'custom_tool_call', id: `ctc_${n}`, call_id: `call_${n}`, name: 'apply_patch',
      input: step.patch, status: 'completed'};
  }
  return {type: 'function_call', id: `fc_${n}`, call_id: `call_${n}`, name: 'exec_command',
    arguments: JSON.stringify({cmd: step.cmd}), status: 'completed'};
}

const textOf = (item) => (Array.isArray(item.content) ? item.content : [])
    .map((c) => (typeof c.text === 'string' ? c.text : '')).join('');

// The step due for the request body `body` under `scripts` (prompt text ->
// steps): the script of the last user message that is a prompt, and the tool
// outputs since it. Null when no prompt is found.
function dueStep(body, scripts) {
  const input = Array.isArray(body.input) ? body.input : [];
  for (let i = input.length - 1; i >= 0; --i) {
    const item = input[i];
    if (item.type !== 'message' || item.role !== 'user') continue;
    const prompt = Object.keys(scripts).find((p) => textOf(item).includes(p));
    if (prompt === undefined) continue;
    const done = input.slice(i + 1).filter((x) => /^(custom_tool_call|function_call)_output$/.test(x.type)).length;
    return scripts[prompt][done] || null;
  }
  return null;
}

// Resolves to {url (ending in /v1), requests, close()}.
async function startStandIn(scripts = {}) {
  let n = 0;
  const server = await startServer({
    route: /^\/v1\/responses(\?|$)/,
    errorBody: (status, message) => ({error: {message, type: 'invalid_request_error', code: status}}),
    answer: (entry, res) => {
      const id = `resp_${++n}`;
      const format = entry.body.text && entry.body.text.format;
      const title = Boolean(format && format.type === 'json_schema');
      const step = title ? null : dueStep(entry.body, scripts);
      const item = title ? message(n, JSON.stringify({title: 'Scripted session'})) :
        step ? itemOf(step, n) : message(n, 'Done.');
      entry.reply = {title, step};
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

module.exports = {startStandIn};
