'use strict';
// What the payload's `r` must hold, worked out from an agent's diff data or,
// for agents that report none, from the file's content before and after.
// Agent-neutral.

// Lines in a text: line feeds, plus one for a last line without its own.
function countLines(text) {
  if (text === '') return 0;
  const feeds = text.split('\n').length - 1;
  return feeds + (text.endsWith('\n') ? 0 : 1);
}

// Runs of changed lines in the new file, as [start, added] pairs, from hunks
// {newStart, lines} whose lines lead with '+', '-', '\' or a context byte.
function changedRanges(hunks) {
  const out = [];
  for (const hunk of hunks) {
    let line = Math.max(1, hunk.newStart);
    let run = null;
    for (const text of hunk.lines || []) {
      const mark = text[0];
      if (mark === '+' || mark === '-') {
        if (!run) run = [line, 0];
        if (mark === '+') {
          run[1]++;
          line++;
        }
      } else if (mark !== '\\') {
        if (run) out.push(run);
        run = null;
        line++;
      }
    }
    if (run) out.push(run);
  }
  return out;
}

// The lines of a text, each with its line feed (a last line without one
// stays without, so it differs from the same line with one).
function linesOf(text) {
  return text.match(/[^\n]*\n|[^\n]+$/g) || [];
}

// Changed runs as changedRanges gives them, from a longest-common-subsequence
// line diff of `before` and `after` (strings). Only for texts whose changes
// leave no choice of alignment (no changed line next to a copy of itself):
// there every minimal diff gives the same runs.
function diffRanges(before, after) {
  const a = linesOf(before);
  const b = linesOf(after);
  // lcs[i][j]: length of the longest common subsequence of a[i..] and b[j..].
  const lcs = Array.from({length: a.length + 1}, () => new Uint32Array(b.length + 1));
  for (let i = a.length - 1; i >= 0; i--) {
    for (let j = b.length - 1; j >= 0; j--) {
      lcs[i][j] = a[i] === b[j] ? lcs[i + 1][j + 1] + 1 : Math.max(lcs[i + 1][j], lcs[i][j + 1]);
    }
  }
  const lines = [];
  let i = 0;
  let j = 0;
  while (i < a.length || j < b.length) {
    if (i < a.length && j < b.length && a[i] === b[j]) {
      lines.push(' ');
      i++;
      j++;
    } else if (i < a.length && (j === b.length || lcs[i + 1][j] >= lcs[i][j + 1])) {
      lines.push('-');
      i++;
    } else {
      lines.push('+');
      j++;
    }
  }
  return changedRanges([{newStart: 1, lines}]);
}

module.exports = {countLines, changedRanges, diffRanges};
