'use strict';
// Claude Code run with -p through whole scripted sessions, the hook
// registered in settings.json, loaded from the plugin folder, and installed
// from the repository's marketplace.
const {sessionChecks} = require('./checks.js');

sessionChecks('hooks in settings.json', {route: 'settings'});
sessionChecks('the plugin loaded with --plugin-dir, no hooks in settings.json', {route: 'plugin-dir'});
sessionChecks('the plugin installed from the marketplace, no hooks in settings.json', {route: 'marketplace', short: true});
