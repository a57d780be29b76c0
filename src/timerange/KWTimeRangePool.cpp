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

}  // namespace kwtr
