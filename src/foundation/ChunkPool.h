// ChunkPool.h
//
// A pool of fixed-size chunks carved from large slabs, most recently freed
// first, for objects made and deleted by the hundred thousand (time ranges,
// file descriptors) that would otherwise each be a heap request.
//
//   kwpool::ChunkPool<64> g_pool;   // a global, constant-initialised
//   void* p = g_pool.Allocate();     // null when no slab could be had
//   g_pool.Free(p);
//   void* some[16];
//   std::size_t n = g_pool.AllocateMany(some, 16);  // several under one lock
//   g_pool.FreeMany(some, n);
//
// Objects of one kind may be made and deleted on different threads, so each
// step holds a short spin lock (a few instructions; nothing inside it
// blocks). When the last chunk in use comes back, every slab goes back to
// the heap, so a pool keeps nothing while none of its objects exists; until
// then it keeps as many slabs as the most objects alive at once needed. A
// pool is constant-initialised and has nothing to destroy, so objects
// deleted while the process exits still find it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KWPOOL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KWPOOL_ASAN 1
#endif
#if defined(KWPOOL_ASAN)
#include <sanitizer/asan_interface.h>
// Free chunks are poisoned, so that an object used after its delete is
// caught as it would be with the heap's own chunks.
#define KWPOOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define KWPOOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define KWPOOL_POISON(p, n) ((void)(p), (void)(n))
#define KWPOOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace kwpool {

// Chunks of kPoolChunk bytes from slabs of kSlabBytes: the link to the slab
// made before it, padded to a chunk, then kChunksPerSlab chunks. 32 KiB
// stays below the size from which the heap maps memory of its own for each
// request.
template <std::size_t kPoolChunk, std::size_t kSlabBytes = 32768>
class ChunkPool {
  static_assert(kPoolChunk % alignof(std::max_align_t) == 0, "chunks keep the heap's alignment");
  static constexpr std::size_t kChunksPerSlab = kSlabBytes / kPoolChunk - 1;
  static_assert(kChunksPerSlab >= 1, "a slab holds chunks");

  struct Chunk {
    Chunk* next;
  };
  struct Slab {
    Slab* next;
    char* Chunks() { return reinterpret_cast<char*>(this) + kPoolChunk; }
  };

 public:
  // A chunk, or null when no slab could be had.
  void* Allocate() {
    Lock();
    if (free_ == nullptr && !Grow()) {
      Unlock();
      return nullptr;
    }
    Chunk* c = free_;
    KWPOOL_UNPOISON(c, kPoolChunk);
    free_ = c->next;
    ++live_;
    Unlock();
    return c;
  }

  // Up to n chunks into out under one lock, so that out[n - 1] is the one
  // Allocate would have given first (a caller taking them from the back
  // takes them in the pool's order); the number handed out, fewer than n
  // only when no slab could be had.
  std::size_t AllocateMany(void** out, std::size_t n) {
    Lock();
    std::size_t got = 0;
    for (; got < n; ++got) {
      if (free_ == nullptr && !Grow()) break;
      Chunk* c = free_;
      KWPOOL_UNPOISON(c, kPoolChunk);
      free_ = c->next;
      out[n - 1 - got] = c;
    }
    live_ += got;
    Unlock();
    if (got < n) {
      for (std::size_t i = 0; i < got; ++i) out[i] = out[n - got + i];
    }
    return got;
  }

  // Gives back n chunks that Allocate or AllocateMany handed out (none null)
  // under one lock.
  void FreeMany(void* const* chunks, std::size_t n) {
    if (n == 0) return;
    Lock();
    for (std::size_t i = 0; i < n; ++i) {
      Chunk* c = static_cast<Chunk*>(chunks[i]);
      c->next = free_;
      KWPOOL_POISON(c, kPoolChunk);
      free_ = c;
    }
    live_ -= n;
    if (live_ == 0) ReleaseSlabs();
    Unlock();
  }

  // Gives back a chunk that Allocate handed out (not null).
  void Free(void* p) {
    Lock();
    Chunk* c = static_cast<Chunk*>(p);
    c->next = free_;
    KWPOOL_POISON(c, kPoolChunk);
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
      KWPOOL_POISON(c, kPoolChunk);
      free_ = c;
    }
    return true;
  }

  void ReleaseSlabs() {
    while (slabs_ != nullptr) {
      Slab* next = slabs_->next;
      KWPOOL_UNPOISON(slabs_->Chunks(), kChunksPerSlab * kPoolChunk);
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

}  // namespace kwpool
