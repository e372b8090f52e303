'use strict';
// The executables an agent's run.sh hands its tests on in the environment.
// Agent-neutral.

// {key: the value of the variable `vars[key]`} for each key of `vars`
// (e.g. {droid: 'DROID_BIN', hook: 'QUARVO_HOOK_BIN'}). Throws when any is
// unset or empty, naming them all and `runner`, the script that sets them.
function handedOn(runner, vars) {
  const names = Object.values(vars);
  if (names.some((name) => !process.env[name])) {
    const list = names.length > 1 ? `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}` : names[0];
    throw new Error(`${list} must be set (run ${runner})`);
  }
  return Object.fromEntries(Object.entries(vars).map(([key, name]) => [key, process.env[name]]));
}

module.exports = {handedOn};
