'use strict';
// Kilo Code CLI 7.7.7, a fork of opencode with the same plugin interface,
// driven in its interactive UI as opencode is: runSession of
// ../lib/opencode-ui/session.js with `agent` KILO, opencode's plugin
// unchanged in Kilo's own folders.
// The plugin runs `quarvo-hook kilo` in it. Kilo's folders and the
// environment that keeps it offline: no models list,
// no update, no default plugins (which it would fetch), no language servers,
// no reading of Claude Code's configuration.
const KILO = {
  command: 'kilo', binVar: 'KILO_BIN', runner: 'tests/live/kilo/run.sh',
  configDir: '.config/kilo', configFile: 'kilo.json', projectDir: '.kilo',
  env: {
    KILO_DISABLE_MODELS_FETCH: '1', KILO_DISABLE_AUTOUPDATE: '1', KILO_DISABLE_DEFAULT_PLUGINS: '1',
    KILO_DISABLE_LSP_DOWNLOAD: '1', KILO_DISABLE_CLAUDE_CODE: '1',
  },
};

module.exports = {KILO};
