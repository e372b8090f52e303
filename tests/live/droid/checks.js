'use strict';
// The checks of one recorded Droid session (session.js), those of every agent
// (../lib/checks.js): every call run as `quarvo-hook COMMAND` (`droid`, or
// `claude` through our Claude Code plugin), quiet, since Droid puts a hook's
// output into the model's context or the chat.
const shared = require('../lib/checks.js');
const {expectedSequences} = require('./expect.js');

// The checks that need no terminal; returns the expected walk of the session.
const checkSession = (s, command = 'droid') => shared.checkSession(s, command, expectedSequences, {});

module.exports = {checkSession, expectedTexts: shared.expectedTexts, shownTexts: shared.shownTexts};
