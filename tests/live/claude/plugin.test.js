'use strict';
// The plugin: its version follows the program's, its hooks are the README's
// settings.json block, and Claude Code's own validator accepts the plugin and
// the marketplace.
const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {describe, it} = require('node:test');
const {binaries, settingsHooks, PLUGIN_DIR, ROOT} = require('./session.js');

const read = (p) => fs.readFileSync(path.join(ROOT, p), 'utf8');
const json = (p) => JSON.parse(read(p));

describe('the plugin', () => {
  it('carries the program\'s version everywhere', () => {
    // CMake's project version is the one place it is written; the program
    // takes it from there.
    const cmake = /project\(\s*quarvo_hook\s+VERSION\s+([0-9.]+)/.exec(read('CMakeLists.txt'));
    assert.ok(cmake, 'the version found in CMakeLists.txt');
    const version = cmake[1];
    assert.equal(json('plugin/.claude-plugin/plugin.json').version, version, 'plugin.json');
    const listed = json('.claude-plugin/marketplace.json').plugins.find((p) => p.name === 'quarvo-hook');
    assert.equal(listed.version, version, 'marketplace.json');
    assert.equal(execFileSync(binaries().hook, ['version'], {encoding: 'utf8'}), `${version}\n`, 'quarvo-hook version');
  });

  it('registers the hooks that the README shows for settings.json', () => {
    assert.deepEqual(json('plugin/hooks/hooks.json').hooks, settingsHooks());
    const block = /```json\n(\{\n\s*"hooks"[\s\S]*?)```/.exec(read('README.md'));
    assert.ok(block, 'the README has the settings.json block');
    assert.deepEqual(JSON.parse(block[1]).hooks, settingsHooks());
  });

  it('is listed by the marketplace at the repository root', () => {
    const market = json('.claude-plugin/marketplace.json');
    const listed = market.plugins.find((p) => p.name === 'quarvo-hook');
    assert.equal(path.resolve(ROOT, listed.source), PLUGIN_DIR);
    assert.equal(json('plugin/.claude-plugin/plugin.json').name, listed.name);
  });

  for (const [what, dir] of [['plugin', PLUGIN_DIR], ['marketplace', ROOT]]) {
    it(`passes Claude Code's validator (${what}, --strict)`, () => {
      const home = fs.mkdtempSync(path.join(os.tmpdir(), 'quarvo-validate-'));
      try {
        const out = execFileSync(binaries().claude, ['plugin', 'validate', '--strict', '--json', dir],
            {env: {PATH: process.env.PATH, HOME: home, DISABLE_AUTOUPDATER: '1', CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1'}, encoding: 'utf8', timeout: 60000});
        const report = JSON.parse(out);
        assert.equal(report.success, true, out);
        assert.deepEqual(report.manifest.errors, [], out);
        assert.deepEqual(report.manifest.warnings, [], out);
      } finally {
        fs.rmSync(home, {recursive: true, force: true});
      }
    });
  }
});
