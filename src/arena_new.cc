// operator new and delete for the quarvo-hook executable: one arena over
// anonymous mappings, whose large chunks are advised for transparent huge
// pages, so a patch of hundreds of thousands of lines takes a few page faults
// instead of thousands. This spares the general allocator's bookkeeping on
// every string and vector of the run.
#include <sys/mman.h>

#include <new>

#include "arena.h"
#include "sys.h"

namespace {

void* mapChunk(size_t bytes) { return sys::mapAnonymous(bytes); }
void unmapChunk(void* p, size_t bytes) { ::munmap(p, bytes); }

constinit arena::Arena heap(mapChunk, unmapChunk);

void* allocate(size_t n) {
  void* p = heap.allocate(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(size_t n) { return allocate(n); }
void* operator new[](size_t n) { return allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return heap.allocate(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return heap.allocate(n); }
void operator delete(void* p) noexcept { heap.release(p); }
void operator delete[](void* p) noexcept { heap.release(p); }
void operator delete(void* p, size_t) noexcept { heap.release(p); }
void operator delete[](void* p, size_t) noexcept { heap.release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { heap.release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { heap.release(p); }
