// KWTimeRangePool.cpp
#include "timerange/KWTimeRangePool.h"

#include "foundation/ChunkPool.h"

namespace kwtr {

namespace {

kwpool::ChunkPool<kPoolChunk> g_pool;

}  // namespace

void* PoolAllocate() { return g_pool.Allocate(); }

void PoolFree(void* chunk) {
  if (chunk != nullptr) g_pool.Free(chunk);
}

std::size_t PoolAllocateMany(void** out, std::size_t n) { return g_pool.AllocateMany(out, n); }

// Unlike PoolFree, nothing here skips a null entry, so a caller passes the count that
// PoolAllocateMany returned, not the count it asked for.
void PoolFreeMany(void* const* chunks, std::size_t n) { g_pool.FreeMany(chunks, n); }

}  // namespace kwtr
