'use strict';
// Our Claude Code plugin installed into Droid from this repository's
// marketplace, as a Droid user would: `quarvo-hook claude` sees that Droid
// runs it and does what `quarvo-hook droid` does, Droid's file tools
// included; nothing goes into the model's context or the chat.
const {tuiRun, direct} = require('./tui.js');

tuiRun('the Claude Code plugin installed from the marketplace', {route: 'plugin'}, direct, 'claude');
