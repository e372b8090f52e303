// The store step of a hook run: what one notice asks of the snapshot store,
// carried out in the state directory.
#ifndef QUARVO_STORE_H_
#define QUARVO_STORE_H_

#include "event.h"
#include "snapshots.h"

namespace quarvo {

// Carries out `n`'s store step in the state directory `stateDir` at time
// `now`, filling in what it learns (p.N, and for a measured edit p.K and
// p.R). Returns whether the notice is shown: false for a dropped edit.
bool applyStore(int stateDir, notice& n, wallTime now);

}  // namespace quarvo

#endif  // QUARVO_STORE_H_
