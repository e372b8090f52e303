'use strict';
// A scripted stand-in for OpenAI's Responses API on 127.0.0.1, as Codex CLI
// talks to it (POST /v1/responses, streamed as server-sent events): every
// request is answered with one assistant message, "Done.", and kept.
const {startServer} = require('../lib/stand-in.js');

function send(res, type, fields) {
  res.write(`event: ${type}\ndata: ${JSON.stringify({type, ...fields})}\n\n`);
}

// Resolves to {url (ending in /v1), requests, close()}.
async function startStandIn() {
  let n = 0;
  const server = await startServer({
    route: /^\/v1\/responses(\?|$)/,
    errorBody: (status, message) => ({error: {message, type: 'invalid_request_error', code: status}}),
    answer: (entry, res) => {
      const id = `resp_${++n}`;
      const item = {type: 'message', id: `msg_${n}`, role: 'assistant', status: 'completed',
        content: [{type: 'output_text', text: 'Done.', annotations: []}]};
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
