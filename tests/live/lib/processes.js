'use strict';
// Ending what a test run started. Agent-neutral.
const fs = require('node:fs');

// Ends (SIGKILL) every process whose environment holds exactly `entry`
// (NAME=VALUE): with a value unique to one test run, the processes that run
// started, however they were detached (a multiplexer's server, a program
// behind script(1), which outlive the tmux server that started them).
function endProcessesWith(entry) {
  const wanted = Buffer.from(entry);
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    if (Number(pid) === process.pid) continue;
    let environ;
    try {
      environ = fs.readFileSync(`/proc/${pid}/environ`);
    } catch {
      continue; // gone, or not ours to read
    }
    const vars = [];
    for (let start = 0, end; start < environ.length; start = end + 1) {
      end = environ.indexOf(0, start);
      if (end < 0) end = environ.length;
      vars.push(environ.subarray(start, end));
    }
    if (vars.some((v) => v.equals(wanted))) {
      try {
        process.kill(Number(pid), 'SIGKILL');
      } catch {
        // already gone
      }
    }
  }
}

module.exports = {endProcessesWith};
