'use strict';
// Registers the hook the way a user does: `quarvo-hook install` run with HOME
// pointing at the test's home (and nothing else of the test's environment).
const {execFileSync} = require('node:child_process');

// The command line install registers for the agent `command` (the README's).
const hookCommand = (command) => `command -v quarvo-hook >/dev/null && exec quarvo-hook ${command} || exit 0`;

// Runs `hook install ...args` for `home`; returns what it printed, and throws
// (with its standard error) when it fails.
function install(hook, home, args) {
  return execFileSync(hook, ['install', ...args], {
    env: {HOME: home, PATH: '/usr/bin:/bin'},
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'pipe'],
  });
}

// `value` as JSON text with every object's keys sorted, for comparing
// documents whatever their members' order.
function canonical(value) {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (value && typeof value === 'object') {
    return `{${Object.keys(value).sort().map((k) => `${JSON.stringify(k)}:${canonical(value[k])}`).join(',')}}`;
  }
  return JSON.stringify(value);
}

module.exports = {canonical, hookCommand, install};
