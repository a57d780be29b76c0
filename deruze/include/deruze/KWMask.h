// KWMask.h
//
// Channel masks: one bit for each of 128 channels. Structures embed the
// 16-byte tag_KWMASK itself; objects that keep masks of their own make them
// with KWMASK_Alloc and free them with KWMASK_Free.
//
//   tag_KWMASK* m = nullptr;
//   KWMASK_Alloc(&m, 128);     // all channels clear
//   KWMASK_Set(m, 5);
//   if (KWMASK_Test(m, 5)) ...
//   KWMASK_Free(&m);           // m == nullptr
#pragma once

#include <cstdint>

#include <deruze/DRExport.h>

// Bit c % 64 of bits[c / 64] is channel c.
struct tag_KWMASK {
  uint64_t bits[2];  // channels 0-63, then 64-127
};
static_assert(sizeof(tag_KWMASK) == 16, "a channel mask is 16 bytes");

// The number of channels a mask holds.
#define KWMASK_CHANNELS 128u

// Stores a new, all-clear mask (malloc) in *slot. Returns 0; -4 for a null
// slot or more than 128 channels (the slot is left as it was); -6 when there
// is no memory (the slot is set to null). Whatever the slot held before is
// not freed. Every mask holds 128 channels, whatever `channels` asks.
DERUZE_C_API int KWMASK_Alloc(tag_KWMASK** slot, uint32_t channels);

// Frees the mask in *slot (which may be null) and sets the slot to null.
// A null slot is ignored.
DERUZE_C_API void KWMASK_Free(tag_KWMASK** slot);

// Copies all 128 channels of `s` into `d`. Nothing happens when either is null.
DERUZE_C_API void KWMASK_Copy(tag_KWMASK* d, const tag_KWMASK* s);

// Clears every channel. A null mask is ignored.
DERUZE_C_API void KWMASK_Clear(tag_KWMASK* m);

// Sets one channel (0-127). A null mask or another channel is ignored.
DERUZE_C_API void KWMASK_Set(tag_KWMASK* m, uint32_t channel);

// Clears one channel (0-127). A null mask or another channel is ignored.
DERUZE_C_API void KWMASK_Reset(tag_KWMASK* m, uint32_t channel);

// True when the channel (0-127) is set; false for a null mask or another channel.
DERUZE_C_API bool KWMASK_Test(const tag_KWMASK* m, uint32_t channel);
