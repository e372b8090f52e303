'use strict';
// What the payload's `r` must hold, worked out from an agent's diff data.
// Agent-neutral: any agent whose edits come as unified-diff hunks.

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

module.exports = {countLines, changedRanges};
