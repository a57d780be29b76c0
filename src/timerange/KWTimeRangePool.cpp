// KWTimeRangePool.cpp
#include "timerange/KWTimeRangePool.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

#if defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define KWTR_POOL_ASAN 1
#  endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#  define KWTR_POOL_ASAN 1
#endif
#if defined(KWTR_POOL_ASAN)
#  include <sanitizer/asan_interface.h>
// Free chunks are poisoned, so that a range used after its delete is caught
// as it would be with the heap's own chunks.
#  define KWTR_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#  define KWTR_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#  define KWTR_POISON(p, n) ((void)(p), (void)(n))
#  define KWTR_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace kwtr {

namespace {

struct Chunk {
  Chunk* next;
};

// A slab: the link to the slab made before it, padded to a chunk, then
// kChunksPerSlab chunks. 32 KiB stays below the size from which the heap
// maps memory of its own for each request.
constexpr std::size_t kSlabBytes = 32768;
constexpr std::size_t kChunksPerSlab = kSlabBytes / kPoolChunk - 1;
static_assert(kPoolChunk % alignof(std::max_align_t) == 0, "chunks keep the heap's alignment");

struct Slab {
  Slab* next;
  char* Chunks() { return reinterpret_cast<char*>(this) + kPoolChunk; }
};

class Pool {
 public:
  void* Allocate() {
    Lock();
    if (free_ == nullptr && !Grow()) {
      Unlock();
      return nullptr;
    }
    Chunk* c = free_;
    KWTR_UNPOISON(c, kPoolChunk);
    free_ = c->next;
    ++live_;
    Unlock();
    return c;
  }

  void Free(void* p) {
    Lock();
    Chunk* c = static_cast<Chunk*>(p);
    c->next = free_;
    KWTR_POISON(c, kPoolChunk);
    free_ = c;
    if (--live_ == 0) ReleaseSlabs();
    Unlock();
  }

 private:
  void Lock() {
    while (busy_.test_and_set(std::memory_order_acquire)) {
    }
  }
  void Unlock() { busy_.clear(std::memory_order_release); }

  // Adds a slab and chains its chunks so that the first one is taken first.
  bool Grow() {
    Slab* slab = static_cast<Slab*>(std::malloc(kSlabBytes));
    if (slab == nullptr) return false;
    slab->next = slabs_;
    slabs_ = slab;
    char* chunks = slab->Chunks();
    for (std::size_t i = kChunksPerSlab; i-- > 0;) {
      Chunk* c = reinterpret_cast<Chunk*>(chunks + i * kPoolChunk);
      c->next = free_;
      KWTR_POISON(c, kPoolChunk);
      free_ = c;
    }
    return true;
  }

  void ReleaseSlabs() {
    while (slabs_ != nullptr) {
      Slab* next = slabs_->next;
      KWTR_UNPOISON(slabs_->Chunks(), kChunksPerSlab * kPoolChunk);
      std::free(slabs_);
      slabs_ = next;
    }
    free_ = nullptr;
  }

  std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
  Chunk* free_ = nullptr;
  Slab* slabs_ = nullptr;
  std::size_t live_ = 0;  // chunks handed out and not yet given back
};

// Constant-initialised, with nothing to destroy: ranges deleted while the
// process exits still find it.
Pool g_pool;

}  // namespace

void* PoolAllocate() { return g_pool.Allocate(); }

void PoolFree(void* chunk) {
  if (chunk != nullptr) g_pool.Free(chunk);
}

}  // namespace kwtr
