// The host's own free-space query, behind FreeBytes, which answers a figure
// that a test has set before it asks the host.
#pragma once

#include <cstdint>

namespace kwplat::detail {

// The host's answer for the volume that holds `path` (root: its first
// separator's prefix); false when the query fails. One per host layer.
bool HostFreeBytes(const char* root, const char* path, uint64_t* free_for_caller);

}  // namespace kwplat::detail
