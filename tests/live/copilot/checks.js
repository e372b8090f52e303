'use strict';
// The checks of one recorded Copilot CLI session (session.js), those of every
// agent (../lib/checks.js) with Copilot's particulars: every call run as
// `quarvo-hook copilot`, each snapshot private to its owner (0600), and a
// subagent's prompt and end leaving the session's snapshots alone.
const shared = require('../lib/checks.js');
const {expectedSequences} = require('./expect.js');

// Runs the checks that do not depend on a terminal and returns the expected
// walk of the session for the rest.
const checkSession = (s) => shared.checkSession(s, 'copilot', expectedSequences, {mode: 0o600, subagents: true});

module.exports = {checkSession, expectedTexts: shared.expectedTexts, shownTexts: shared.shownTexts};
