'use strict';
// The checks of one recorded Qwen Code session (session.js), those of every
// agent (../lib/checks.js) with Qwen's particular: every call run as
// `quarvo-hook qwen`, and the session's folder holding exactly the snapshots
// of the files edited since the prompt (a further model request's
// UserPromptSubmit keeps them; a prompt and the end clear them).
const shared = require('../lib/checks.js');
const {expectedSequences} = require('./expect.js');

const checkSession = (s) => shared.checkSession(s, 'qwen', expectedSequences, {exact: true});

module.exports = {checkSession, expectedTexts: shared.expectedTexts, shownTexts: shared.shownTexts};
