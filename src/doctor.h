// `quarvo-hook doctor`: walks the chain from an agent to the terminal for the
// person at it, one line per check, and says whether a line would get there.
// It changes no file and never waits long: files are opened without
// blocking, and the one program it asks (tmux) has a time limit.
#ifndef QUARVO_DOCTOR_H_
#define QUARVO_DOCTOR_H_

#include <string>
#include <string_view>
#include <vector>

#include "process.h"

namespace quarvo {

// `doctor [--probe]`: the report on `out`; with --probe, a pair of events
// sent to `terminal` as a hook run would send them. The exit status: 0 when
// a hook run would send its line to the terminal and no problem was found,
// else 1; 2, with the usage on standard error, for an argument it does not take.
int doctor(const std::vector<std::string_view>& args, byteSink& out, const env& e, byteSink* terminal);

// The report for the environment `e` and the working directory `cwd` (where
// project settings are looked for): one line per check, "ok", "warning" or
// "problem" and what it found, a problem followed by what to do, then the
// verdict: negative when a problem stops every line (no program on PATH, no
// HOME, no state directory, no channel, tmux dropping sequences, no agent
// that runs the hook here), positive but naming the count when other
// problems are left. True when a hook run would send a line to the terminal
// and no problem was found.
bool doctorReport(const env& e, const std::string& cwd, std::string& out);

// The pair of events (a session opened and closed, its id "quarvo-doctor-probe")
// as a hook run would send them for the environment `e`: signed when the run
// would be, each sequence wrapped for the multiplexer. Empty when no line
// would be sent.
std::string probeSequences(const env& e);

}  // namespace quarvo

#endif  // QUARVO_DOCTOR_H_
