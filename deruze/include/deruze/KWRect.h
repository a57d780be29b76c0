// KWRect.h
//
// tagRECT, the platform's rectangle: four signed 32-bit edges.
//
//   tagRECT r = {10, 20, 110, 220};   // left, top, right, bottom
//
// On Windows the structure is the one of <windows.h> (LONG fields, the same
// layout). This header does not need <windows.h>; a translation unit that
// uses both must include <windows.h> first, and then its definition is used.
#pragma once

#include <cstdint>

#if defined(_WIN32) && (defined(_WINDEF_) || defined(_WINDEF_H))
// <windows.h> has already declared tagRECT.
#elif defined(_WIN32)
struct tagRECT {
  long left;  // LONG: 32 bits on Windows
  long top;
  long right;
  long bottom;
};
#else
// A rectangle by its four edges, in pixels, laid out as the Windows one.
struct tagRECT {
  int32_t left;    // left edge
  int32_t top;     // top edge
  int32_t right;   // right edge
  int32_t bottom;  // bottom edge
};
#endif

static_assert(sizeof(tagRECT) == 16, "tagRECT is four 32-bit edges");
