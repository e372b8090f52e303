'use strict';
// Reading the hook's output line with nothing but Node's own libraries: the
// output object, the OSC 777 frame, base64url, the HMAC-SHA-256 member `h`,
// and the payload's exact bytes. Agent-neutral.
const crypto = require('node:crypto');
const {oscStrings} = require('./vt.js');

const OPENER = '\x1b]777;quarvo-link;';
const BEL = '\x07';
const MEMBER_ORDER = ['v', 'e', 's', 'a', 'c', 'f', 'k', 'n', 'r', 'b', 'x'];

// The raw bytes a terminal receives for one body.
function sequenceOf(body) {
  return OPENER + body + BEL;
}

// First 16 bytes of HMAC-SHA-256(key, text), as 32 lowercase hex digits.
function macHex(key, text) {
  return crypto.createHmac('sha256', key).update(text).digest().subarray(0, 16).toString('hex');
}

// Decodes one output line (a string, line feed included) and checks its form:
// exactly `{"terminalSequence":"\u001b]777;quarvo-link;BODY\u0007"}` and one
// line feed, BODY unpadded base64url. With a key, `h` must be present and
// right. Returns {body, signedText, payloadText, h, payload}; throws on any
// departure.
function decodeLine(line, key) {
  const m = /^\{"terminalSequence":"\\u001b\]777;quarvo-link;([A-Za-z0-9_-]*)\\u0007"\}\n$/.exec(line);
  if (!m) throw new Error(`not an output line: ${JSON.stringify(line)}`);
  const body = m[1];
  if (JSON.parse(line).terminalSequence !== sequenceOf(body)) throw new Error('sequence does not decode');
  return decodeBody(body, key);
}

// Decodes one sequence's BODY (unpadded base64url) as decodeLine does, for
// sequences read from a terminal's byte stream.
function decodeBody(body, key) {
  if (body.length % 4 === 1) throw new Error('impossible base64url length');
  const signed = Buffer.from(body, 'base64url');
  if (signed.toString('base64url') !== body) throw new Error('body is not canonical base64url');
  const signedText = signed.toString('utf8');
  if (!Buffer.from(signedText, 'utf8').equals(signed)) throw new Error('payload is not UTF-8');
  const sig = /,"h":"([0-9a-f]{32})"\}$/.exec(signedText);
  let payloadText = signedText;
  let h = null;
  if (sig) {
    h = sig[1];
    payloadText = signedText.slice(0, -40) + '}';
  }
  if (key) {
    if (!h) throw new Error(`unsigned line: ${signedText}`);
    if (macHex(key, payloadText) !== h) throw new Error(`h does not verify: ${signedText}`);
  } else if (h) {
    throw new Error(`signed line where none was expected: ${signedText}`);
  }
  const payload = JSON.parse(payloadText);
  return {body, signedText, payloadText, h, payload};
}

// The exact payload text for an expected payload: members in their fixed
// order, empty texts, an empty `r`, an unset `b` and a zero `x` left out.
// Only for texts without U+2028/U+2029, which JSON.stringify leaves raw.
function payloadText(expected) {
  const parts = [];
  for (const k of MEMBER_ORDER) {
    const v = expected[k];
    if (v === undefined || v === null) continue;
    if (['a', 'f', 'k', 'n'].includes(k) && v === '') continue;
    if (k === 'r' && v.length === 0) continue;
    if (k === 'x' && v === 0) continue;
    if (typeof v === 'string' && /[\u2028\u2029]/.test(v)) throw new Error('payloadText: U+2028/U+2029');
    parts.push(`${JSON.stringify(k)}:${JSON.stringify(v)}`);
  }
  return `{${parts.join(',')}}`;
}

const latin1 = (stream) => (Buffer.isBuffer(stream) ? stream.toString('latin1') : stream);

// Every quarvo-link OSC 777 body that a terminal reading the byte stream (a
// Buffer or a latin1 string) takes as that sequence: ESC ]777;quarvo-link;
// BODY BEL, also after a stray ESC (as GNU screen passes it on), but not
// inside a multiplexer's passthrough wrapping (see wrappedSequences).
function rawSequences(stream) {
  const re = /(?<!\x1bP(?:tmux;)?\x1b)\x1b\]777;quarvo-link;([A-Za-z0-9_-]*)\x07/g;
  return [...latin1(stream).matchAll(re)].map((m) => m[1]);
}

// Every body that stands in a byte stream wrapped for a multiplexer's
// passthrough, its ESC doubled inside a DCS: for 'tmux' ESC P tmux; ESC ESC
// ]777;quarvo-link;BODY BEL ESC \, for 'screen' the same without "tmux;".
function wrappedSequences(stream, mux) {
  const tag = mux === 'tmux' ? 'tmux;' : '';
  const re = new RegExp(`\\x1bP${tag}\\x1b\\x1b\\]777;quarvo-link;([A-Za-z0-9_-]*)\\x07\\x1b\\\\`, 'g');
  return [...latin1(stream).matchAll(re)].map((m) => m[1]);
}

// Every quarvo-link body that a terminal reading the byte stream (a Buffer or
// a latin1 string) acts on, parsed as terminals parse it (see vt.js): what
// the user's terminal gets, however the sequence was written or passed on.
function shownSequences(stream) {
  const prefix = OPENER.slice(2);
  return oscStrings(stream).filter((s) => s.startsWith(prefix)).map((s) => s.slice(prefix.length));
}

// GNU screen hands on the content of each DCS string (ESC P ... ESC \\) its
// window receives, up to 767 bytes, so a longer sequence is written cut into
// pieces of that size, each a DCS string of its own. The sequences written so
// in the byte stream, as {sequence: the pieces' content end to end, up to
// a BEL, pieces: their lengths in bytes}.
function screenSequences(stream) {
  const out = [];
  let pieces = [];
  for (const m of latin1(stream).matchAll(/\x1bP((?:[^\x1b]|\x1b[^\\])*)\x1b\\/g)) {
    pieces.push(m[1]);
    if (m[1].endsWith(BEL)) {
      out.push({sequence: pieces.join(''), pieces: pieces.map((p) => p.length)});
      pieces = [];
    }
  }
  return out;
}

module.exports = {decodeBody, decodeLine, screenSequences, macHex, payloadText, rawSequences, sequenceOf, shownSequences, wrappedSequences};
