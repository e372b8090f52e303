// A scripted stand-in for the Gemini API on 127.0.0.1. The CLI's main turns
// (":streamGenerateContent?alt=sse") are answered from `turns`: the turn is
// chosen by how many functionResponse parts the conversation holds, so each
// tool result moves the script on by one. Side requests that ask for JSON by
// a schema (":generateContent", e.g. the model router or the next-speaker
// check) get the smallest object that fits the schema.
import http from 'node:http';

const MAX_BODY = 64 << 20;

// The first allowed value of a schema (JSON Schema or the API's own form).
export function fitSchema(schema) {
  if (!schema || typeof schema !== 'object') return null;
  if (Array.isArray(schema.enum) && schema.enum.length > 0) return schema.enum[0];
  if (Array.isArray(schema.anyOf) && schema.anyOf.length > 0) return fitSchema(schema.anyOf[0]);
  const type = String(Array.isArray(schema.type) ? schema.type[0] : schema.type || 'object').toLowerCase();
  switch (type) {
    case 'object': {
      const out = {};
      for (const [name, sub] of Object.entries(schema.properties || {})) out[name] = fitSchema(sub);
      return out;
    }
    case 'array': return [];
    case 'string': return '';
    case 'number':
    case 'integer': return 0;
    case 'boolean': return false;
    default: return null;
  }
}

function functionResponses(body) {
  let n = 0;
  for (const c of body.contents || []) {
    for (const p of c.parts || []) if (p.functionResponse) n++;
  }
  return n;
}

function candidate(parts) {
  return {
    candidates: [{ content: { role: 'model', parts }, finishReason: 'STOP', index: 0 }],
    usageMetadata: { promptTokenCount: 10, candidatesTokenCount: 5, totalTokenCount: 15 },
  };
}

// Starts the stand-in; `turns[i]` is the list of parts answering a
// conversation with i function responses (the last one repeats). Resolves to
// { url, requests, close() }; `requests` logs each request's path and kind.
export async function startModel(turns) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size <= MAX_BODY) chunks.push(c);
    });
    req.on('end', () => {
      let body = {};
      try {
        body = JSON.parse(Buffer.concat(chunks).toString('utf8') || '{}');
      } catch {
        body = {};
      }
      const url = req.url || '';
      if (url.includes(':streamGenerateContent')) {
        const n = functionResponses(body);
        const parts = turns[Math.min(n, turns.length - 1)];
        requests.push({ url, kind: 'turn', functionResponses: n });
        res.writeHead(200, { 'content-type': 'text/event-stream' });
        res.end(`data: ${JSON.stringify(candidate(parts))}\n\n`);
      } else if (url.includes(':generateContent')) {
        const cfg = body.generationConfig || {};
        const schema = cfg.responseJsonSchema || cfg.responseSchema;
        requests.push({ url, kind: schema ? 'schema' : 'text' });
        const text = schema ? JSON.stringify(fitSchema(schema)) : 'ok';
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end(JSON.stringify(candidate([{ text }])));
      } else if (url.includes(':countTokens')) {
        requests.push({ url, kind: 'count' });
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end(JSON.stringify({ totalTokens: 10 }));
      } else {
        requests.push({ url, kind: 'other' });
        res.writeHead(404, { 'content-type': 'application/json' });
        res.end(JSON.stringify({ error: { code: 404, message: 'not served', status: 'NOT_FOUND' } }));
      }
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    close: () => new Promise((resolve) => {
      server.closeAllConnections?.();
      server.close(resolve);
    }),
  };
}
