// The result of a translation as one readable line, for tables of expectations.
#ifndef QUARVO_TESTS_UTIL_SHOW_H_
#define QUARVO_TESTS_UTIL_SHOW_H_

#include <string>

#include "event.h"

namespace testutil {

// One readable line per translation: "none" without a notice, else the
// payload's JSON, " terminal=record" or " terminal=recall" for a session tied
// to the terminal (terminal_session.h) and, with a snapshot record, " base=<kind>" and the content
// quoted when there is any; for an edit measured from the file (a notice for
// each file, alike but for "f"), the payload without "f", " measure=<what>"
// and each file, "(whole)" after those created or replaced whole and "r":[...]
// after those whose changed lines the agent gave.
std::string show(const quarvo::notices& ns);

}  // namespace testutil

#endif  // QUARVO_TESTS_UTIL_SHOW_H_
