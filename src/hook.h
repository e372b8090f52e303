// The hook run: one agent event read, sent on the channel, translated, its
// store steps carried out and its notices encoded.
#ifndef QUARVO_HOOK_H_
#define QUARVO_HOOK_H_

#include <cstddef>
#include <string>

#include "agents/rows.h"
#include "process.h"
#include "terminal.h"

namespace quarvo {

inline constexpr size_t kMaxEvent = 33554432;  // largest accepted hook event

// One hook run for agent `a`: reads the event on `in`, opens the channel,
// translates, carries out each notice's store step and encodes. Appends to
// `out` what to write: the output line, or each sequence wrapped for `m`.
void hookRun(const agent& a, byteSource& in, const env& e, multiplexer m, std::string& out);

}  // namespace quarvo

#endif  // QUARVO_HOOK_H_
