/*
 * Answers free-space queries from a pair of process-wide atomics while an override is active, and
 * otherwise from the host's query.
 */
#include "platform/FreeBytes.h"

#include <atomic>

#include "platform/Platform.h"

namespace kwplat {
namespace {
std::atomic<bool> g_forced{false};
std::atomic<uint64_t> g_bytes{0};
}  // namespace

void SetFreeBytesOverride(bool active, uint64_t bytes) {
  // Stored before the flag, so a reader that sees the flag set finds this figure.
  g_bytes.store(bytes);
  g_forced.store(active);
}

bool FreeBytes(const char* root, const char* path, uint64_t* free_for_caller) {
  if (root == nullptr || path == nullptr || free_for_caller == nullptr) return false;
  if (g_forced.load()) {
    *free_for_caller = g_bytes.load();
    return true;
  }
  return detail::HostFreeBytes(root, path, free_for_caller);
}

}  // namespace kwplat
