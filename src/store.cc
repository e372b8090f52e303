/*
 * Carries out one notice's store step on the snapshot store, passing the payload's session id p.S
 * and file path p.F. A kept snapshot's name goes into p.N; when the notice has no job, p.N is left
 * as it was.
 */
#include "store.h"

#include "measure.h"

namespace quarvo {

bool applyStore(int stateDir, notice& n, wallTime now) {
  payload& p = n.p;
  switch (n.step) {
    case storeStep::kNone:
      return true;
    case storeStep::kSweep:
      sweepBases(stateDir, p.S, now);
      return true;
    case storeStep::kRemove:
      removeSession(stateDir, p.S);
      return true;
    case storeStep::kKeep:
      if (n.job) p.N = writeBase(stateDir, p.S, p.F, *n.job);
      return true;
    case storeStep::kBefore:
      measureBefore(stateDir, p.S, p.F);
      return true;
    case storeStep::kAfter:
      measureAfter(stateDir, p, n.file);
      return true;
    case storeStep::kDrop:
      // The pending copy is taken out and discarded, so a dropped edit leaves nothing to measure,
      // and its notice is not shown.
      takePending(stateDir, p.S, p.F);
      return false;
    case storeStep::kEndTurn:
      endTurn(stateDir, p.S);
      return true;
    case storeStep::kSweepEndTurn:
      sweepBases(stateDir, p.S, now);
      endTurn(stateDir, p.S);
      return true;
    case storeStep::kBeginTurn:
      return beginTurn(stateDir, p.S);
  }
  return true;
}

}  // namespace quarvo
