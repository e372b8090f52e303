// Internals of the snapshot store that the tests reach into.
#ifndef QUARVO_SNAPSHOTS_INTERNAL_H_
#define QUARVO_SNAPSHOTS_INTERNAL_H_

#include "tempfile.h"

namespace quarvo::internal {

// The write(2) used for snapshot files. Tests swap it to make writes fail or
// come back short; it is ::write otherwise.
using writeFunc = tempfile::writeFunc;
extern writeFunc snapshotWrite;

}  // namespace quarvo::internal

#endif  // QUARVO_SNAPSHOTS_INTERNAL_H_
