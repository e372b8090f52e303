'use strict';
// The HTTP server under a scripted stand-in for a model's API, on 127.0.0.1.
// Agent-neutral.
const http = require('node:http');

// Starts a server on a free port of 127.0.0.1 that hands each request, with
// its body read whole (a Buffer), to `handle(req, body, res)`. Resolves to
// {url: 'http://127.0.0.1:PORT', close()}; close() drops open connections too.
function serveLoopback(handle) {
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => handle(req, Buffer.concat(chunks), res));
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}`,
        close: () => new Promise((done) => {
          server.closeAllConnections?.();
          server.close(() => done());
        }),
      });
    });
  });
}

module.exports = {serveLoopback};
