// KWTimeRangePool.h
//
// The storage behind CKWTimeRange's own operator new and delete. A list of
// spans makes one range per span and deletes it when the span is absorbed or
// the list goes, so ranges are made and deleted by the hundred thousand; the
// pool hands out fixed-size chunks from large slabs, most recently freed
// first, instead of asking the heap for each one.
//
// One pool serves the whole process. Ranges of different lists may be made
// and deleted on different threads, and a range may be deleted on another
// thread than the one that made it, so each step holds a short spin lock
// (held for a few instructions; nothing inside it blocks). When the last
// chunk in use comes back, every slab goes back to the heap, so the pool
// keeps nothing while no range exists; until then it keeps as many slabs as
// the most ranges alive at once needed. A time range list holds a few chunks
// for its next spans (taken and given back many under one lock), which count
// as in use until the list is cleared or goes.
#pragma once

#include <cstddef>

namespace kwtr {

// A chunk of kPoolChunk bytes, aligned for any fundamental type, or null
// when no slab could be had. Objects larger than a chunk (a class derived
// from CKWTimeRange with members of its own) are not pooled: the caller
// takes those from the heap itself.
void* PoolAllocate();
// Gives back a chunk that PoolAllocate handed out; null does nothing.
void PoolFree(void* chunk);
// Up to n chunks into out under one lock, the one to use first last; the
// number handed out (fewer only when no slab could be had).
std::size_t PoolAllocateMany(void** out, std::size_t n);
// Gives back n chunks (none null) under one lock.
void PoolFreeMany(void* const* chunks, std::size_t n);
// Bytes in a pooled chunk.
constexpr std::size_t kPoolChunk = 32;

}  // namespace kwtr
