'use strict';
// What a terminal makes of the bytes it receives: the OSC strings it acts on.
// Read with the state machine that terminal parsers share (DEC VT500 style):
// ESC sequences, CSI sequences, OSC strings ended by BEL or ST (ESC \), and
// DCS, SOS, PM and APC strings, whose content is not parsed (so an OSC
// inside a DCS is not one); CAN and SUB cancel whatever is under way. An OSC
// string broken off by any other ESC is dropped here (some terminals act on
// the part they got; either way the sequence is not the one sent).
// Agent-neutral.

const ESC = 0x1b;
const BEL = 0x07;
const CAN = 0x18;
const SUB = 0x1a;

// Every OSC string (what stands between ESC ] and its BEL or ST) that a
// terminal reading `stream` (a Buffer or a latin1 string) acts on, in order,
// as latin1 strings.
function oscStrings(stream) {
  const s = Buffer.isBuffer(stream) ? stream.toString('latin1') : stream;
  const out = [];
  let state = 'ground';
  let osc = '';
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c === CAN || c === SUB) {
      state = 'ground';
      continue;
    }
    switch (state) {
      case 'ground':
        if (c === ESC) state = 'escape';
        break;
      case 'escape':
        // A new ESC starts over; other controls act and leave it be; DEL is ignored.
        if (c === ESC || c < 0x20 || c === 0x7f) break;
        if (c === 0x5d) {  // ]
          state = 'osc';
          osc = '';
        } else if (c === 0x5b) {  // [
          state = 'csi';
        } else if (c === 0x50 || c === 0x58 || c === 0x5e || c === 0x5f) {  // P X ^ _
          state = 'string';
        } else if (c >= 0x20 && c <= 0x2f) {
          state = 'intermediate';
        } else {
          state = 'ground';
        }
        break;
      case 'intermediate':
        if (c === ESC) state = 'escape';
        else if (c >= 0x30 && c <= 0x7e) state = 'ground';
        break;
      case 'csi':
        if (c === ESC) state = 'escape';
        else if (c >= 0x40 && c <= 0x7e) state = 'ground';
        break;
      case 'osc':
        if (c === BEL) {
          out.push(osc);
          state = 'ground';
        } else if (c === ESC) {
          state = 'osc-esc';
        } else if (c >= 0x20) {
          osc += s[i];
        }
        break;
      case 'osc-esc':
        if (c === 0x5c) {  // ST
          out.push(osc);
          state = 'ground';
        } else {
          state = 'escape';
          i--;
        }
        break;
      case 'string':
        if (c === ESC) state = 'string-esc';
        break;
      case 'string-esc':
        if (c === 0x5c) {
          state = 'ground';
        } else {
          state = 'escape';
          i--;
        }
        break;
    }
  }
  return out;
}

module.exports = {oscStrings};
