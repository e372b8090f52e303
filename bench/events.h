// Hook events for the benchmarks, shaped like the agent's own (compact JSON,
// the members Claude Code sends) and fully deterministic: the same bytes on
// every run and every machine.
#ifndef QUARVO_BENCH_EVENTS_H_
#define QUARVO_BENCH_EVENTS_H_

#include <string>

namespace bench {

// The session id of every event; a valid snapshot directory name.
inline constexpr const char* kSession = "5f0c2a9e-7d41-4c1b-9a53-2e8f6d0b7c11";

// "Stop" with three background tasks, about 400 bytes.
std::string stopEvent();

// "PostToolUse" of "Edit", about 3 KB, whose originalFile holds about 1 KB, so
// that a finished run stores a 1 KB snapshot.
std::string editEvent();

// "PostToolUse" of "Write" (type "update"), just under 32 MiB: tool_input.content
// and tool_response.originalFile are about 16 MiB each of source text with
// escapes, raw UTF-8 and \u escapes.
std::string write32Event();

// "PostToolUse" of "Edit" with replace_all, about 8 MiB: tens of thousands of
// hunks and hundreds of thousands of short lines in structuredPatch, and an
// originalFile of about 1 MiB.
std::string edit8Event();

}  // namespace bench

#endif  // QUARVO_BENCH_EVENTS_H_
