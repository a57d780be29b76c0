/*
 * Keeps the override figure and its flag in two atomics; the figure is written first, so a reader
 * seeing the flag set finds it stored.
 */
#include "platform/FreeBytesOverride.h"

#include <atomic>

#include "platform/Platform.h"

namespace kwplat {
namespace {
std::atomic<bool> g_forced{false};
std::atomic<uint64_t> g_bytes{0};
}  // namespace

void SetFreeBytesOverride(bool active, uint64_t bytes) {
  g_bytes.store(bytes);
  g_forced.store(active);
}

namespace detail {
bool FreeBytesForced(uint64_t* bytes) {
  if (!g_forced.load()) return false;
  *bytes = g_bytes.load();
  return true;
}
}  // namespace detail

}  // namespace kwplat
