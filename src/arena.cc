// operator new and delete for the quarvo-hook executable.
//
// The program is one short-lived, single-threaded run: memory is handed out
// from chunks by moving a cursor, and small blocks are never reused; the
// process gives everything back when it exits a few milliseconds later. This
// spares the general allocator's bookkeeping on every string and vector, and
// lets the chunks of a large event live on transparent huge pages, where a
// patch of hundreds of thousands of lines takes a few page faults instead of
// thousands. Large blocks get a mapping of their own, released on delete, so a
// vector that grows by doubling does not keep its old buffers.
#include <sys/mman.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>

namespace {

constexpr size_t kAlign = 16;            // every block, as malloc would give
constexpr size_t kHeader = kAlign;       // before each block: its mapping size, 0 when in a chunk
constexpr size_t kFirstChunk = 256 << 10;  // enough for a typical event, on small pages
constexpr size_t kChunk = 8 << 20;       // later chunks, on huge pages
constexpr size_t kLarge = 1 << 20;       // blocks this large get their own mapping
constexpr size_t kHugePage = 2 << 20;

char* cursor = nullptr;
char* limit = nullptr;
bool firstChunkTaken = false;

void* map(size_t bytes) {
  // Interrupted, nothing was mapped: ask again. (The hint keeps allocate()
  // small enough to be inlined into operator new.)
  void* p;
  do p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  while (__builtin_expect(p == MAP_FAILED, 0) && errno == EINTR);
  if (p == MAP_FAILED) return nullptr;
  if (bytes >= kHugePage) madvise(p, bytes, MADV_HUGEPAGE);
  return p;
}

void* allocate(size_t n) {
  if (n > SIZE_MAX - kLarge) throw std::bad_alloc();
  const size_t need = kHeader + ((n + kAlign - 1) & ~(kAlign - 1));
  char* block;
  if (need >= kLarge) {
    const size_t bytes = (need + 4095) & ~size_t(4095);
    block = static_cast<char*>(map(bytes));
    if (!block) throw std::bad_alloc();
    *reinterpret_cast<size_t*>(block) = bytes;
    return block + kHeader;
  }
  if (size_t(limit - cursor) < need) {
    const size_t bytes = firstChunkTaken ? kChunk : kFirstChunk;
    cursor = static_cast<char*>(map(bytes));
    if (!cursor) throw std::bad_alloc();
    limit = cursor + bytes;
    firstChunkTaken = true;
  }
  block = cursor;
  cursor += need;
  *reinterpret_cast<size_t*>(block) = 0;
  return block + kHeader;
}

void release(void* p) {
  if (!p) return;
  char* block = static_cast<char*>(p) - kHeader;
  const size_t bytes = *reinterpret_cast<size_t*>(block);
  if (bytes != 0) munmap(block, bytes);
}

}  // namespace

void* operator new(size_t n) { return allocate(n); }
void* operator new[](size_t n) { return allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
