// A bump allocator for one short-lived, single-threaded run.
//
// Blocks are handed out from chunks by moving a cursor and small blocks are
// never reused: the process gives everything back when it exits. Blocks of
// 1 MiB or more get a mapping of their own, returned on release, so a vector
// that grows by doubling does not keep its old buffers.
#ifndef QUARVO_ARENA_H_
#define QUARVO_ARENA_H_

#include <cstddef>

namespace arena {

// Maps `bytes` (a multiple of the page size) of zeroed memory; nullptr on failure.
using mapFunc = void* (*)(size_t bytes);
// Returns a mapping made by the mapFunc.
using unmapFunc = void (*)(void* p, size_t bytes);

inline constexpr size_t kAlign = 16;               // every block, as malloc would give
inline constexpr size_t kFirstChunk = 256 << 10;   // enough for a typical event, on small pages
inline constexpr size_t kChunk = 8 << 20;          // later chunks, on huge pages
inline constexpr size_t kLarge = 1 << 20;          // blocks this large get their own mapping

class Arena {
 public:
  // constexpr, so that an arena at namespace scope is ready before any
  // constructor of another object allocates.
  constexpr Arena(mapFunc map, unmapFunc unmap) : map_(map), unmap_(unmap) {}

  // A block of `n` bytes aligned to kAlign, or nullptr when memory cannot be
  // mapped; the arena is unchanged by a failure.
  void* allocate(size_t n);
  // Gives back a block's own mapping; blocks inside a chunk stay until exit.
  void release(void* p);

 private:
  mapFunc map_;
  unmapFunc unmap_;
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  bool firstChunkTaken_ = false;
};

}  // namespace arena

#endif  // QUARVO_ARENA_H_
