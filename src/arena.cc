#include "arena.h"

#include <cstdint>

// Under AddressSanitizer the unused rest of each chunk is poisoned, so a block
// that ran past its end, or past the chunk, is reported at the first access.
#if defined(__SANITIZE_ADDRESS__)
#define QUARVO_ARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARVO_ARENA_ASAN 1
#endif
#endif
#ifdef QUARVO_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#define POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace arena {

namespace {

constexpr size_t kHeader = kAlign;  // before each block: its mapping size, 0 when in a chunk
constexpr size_t kPage = 4096;

size_t roundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

}  // namespace

void* Arena::allocate(size_t n) {
  if (n > SIZE_MAX - kLarge) return nullptr;
  const size_t need = kHeader + roundUp(n, kAlign);
  if (need >= kLarge) {
    const size_t bytes = roundUp(need, kPage);
    char* block = static_cast<char*>(map_(bytes));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<size_t*>(block) = bytes;
    return block + kHeader;
  }
  if (size_t(limit_ - cursor_) < need) {
    // A new chunk, never smaller than the block it is mapped for.
    size_t bytes = firstChunkTaken_ ? kChunk : kFirstChunk;
    if (bytes < need) bytes = roundUp(need, kPage);
    char* chunk = static_cast<char*>(map_(bytes));
    if (chunk == nullptr) return nullptr;
    POISON(chunk, bytes);
    cursor_ = chunk;
    limit_ = chunk + bytes;
    firstChunkTaken_ = true;
  }
  char* block = cursor_;
  cursor_ += need;
  UNPOISON(block, need);
  *reinterpret_cast<size_t*>(block) = 0;
  return block + kHeader;
}

void Arena::release(void* p) {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - kHeader;
  const size_t bytes = *reinterpret_cast<size_t*>(block);
  if (bytes != 0) unmap_(block, bytes);
}

}  // namespace arena
