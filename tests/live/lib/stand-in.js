'use strict';
// The HTTP side of a scripted stand-in for a model's API on 127.0.0.1,
// agent-neutral: every request is kept, and each POST to the API's route
// with a JSON body is handed to the agent's own answer.
const {serveLoopback} = require('./loopback.js');

// Starts the server. `answer(entry, res)` (may be async) answers a POST whose
// path matches `route`, its parsed body in entry.body; what it throws becomes
// a 500. Anything else gets a 404. `errorBody(status, message)` is the API's
// error object. Resolves to {url ('http://127.0.0.1:PORT'), requests,
// close()}; `requests` holds {method, url, body, ...what answer added}.
async function startServer({route, answer, errorBody}) {
  const requests = [];
  const fail = (res, status, message) => {
    res.writeHead(status, {'content-type': 'application/json'});
    res.end(JSON.stringify(errorBody(status, message)));
  };
  const server = await serveLoopback(async (req, body, res) => {
    const entry = {method: req.method, url: req.url, body: null, where: null, reply: null};
    requests.push(entry);
    if (req.method !== 'POST' || !route.test(req.url)) return fail(res, 404, 'stand-in: no such route');
    try {
      entry.body = JSON.parse(body.toString('utf8'));
      await answer(entry, res);
    } catch (err) {
      entry.error = String((err && err.stack) || err);
      fail(res, 500, 'stand-in failed');
    }
  });
  return {url: server.url, requests, close: server.close};
}

// A stand-in's script answering by turn: the reply for a request `where`
// ({prompt, step}, as the stand-ins describe a request) is step `step` of
// `script[NAME]` for a prompt that holds [turn:NAME], else `fallback`.
const replyByTurn = (script, fallback = {text: 'Done.'}) => (where) => {
  const turn = /\[turn:([a-z-]+)\]/.exec(where.prompt);
  return (turn && script[turn[1]] && script[turn[1]][where.step]) || fallback;
};

module.exports = {replyByTurn, startServer};
