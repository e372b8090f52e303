'use strict';
// What the payload's `r` must hold, worked out from an agent's diff data or
// from a file's content before and after. Agent-neutral.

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

// Lines of a text, each with its line feed (a last line without one as it is).
const linesOf = (text) => text.match(/[^\n]*\n|[^\n]+$/g) || [];

// Runs of changed lines when `before` becomes `after` (texts), as
// changedRanges gives them, from a longest-common-subsequence line diff
// worked out here (removals placed before additions). For small files: it
// takes time and memory in the product of the two line counts.
function diffRanges(before, after) {
  const a = linesOf(before);
  const b = linesOf(after);
  // common[i][j]: length of the longest common run of a[i..] and b[j..].
  const common = Array.from({length: a.length + 1}, () => new Array(b.length + 1).fill(0));
  for (let i = a.length - 1; i >= 0; i--) {
    for (let j = b.length - 1; j >= 0; j--) {
      common[i][j] = a[i] === b[j] ? common[i + 1][j + 1] + 1 : Math.max(common[i + 1][j], common[i][j + 1]);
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
    } else if (i < a.length && (j === b.length || common[i + 1][j] >= common[i][j + 1])) {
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
