// The free-space figure that a test sets, shared by both host layers.
#pragma once

#include <cstdint>

namespace kwplat::detail {

// True, with the figure, while a test has set one.
bool FreeBytesForced(uint64_t* bytes);

}  // namespace kwplat::detail
