// KWMask.cpp
//
// Channel masks: a bit for each of 128 channels in two 64-bit words, one
// size whatever channel count is asked (up to 128). Every call takes a null
// mask and a channel past the last without harm, since masks and channel
// numbers come from callers that do not check them.

#include <deruze/KWMask.h>

#include <cstdlib>
#include <cstring>

int KWMASK_Alloc(tag_KWMASK** slot, uint32_t channels) {
  if (slot == nullptr || channels > KWMASK_CHANNELS) return -4;
  *slot = static_cast<tag_KWMASK*>(calloc(1, sizeof(tag_KWMASK)));
  return *slot != nullptr ? 0 : -6;
}

void KWMASK_Free(tag_KWMASK** slot) {
  if (slot == nullptr) return;
  free(*slot);
  *slot = nullptr;
}

void KWMASK_Copy(tag_KWMASK* d, const tag_KWMASK* s) {
  if (d != nullptr && s != nullptr && d != s) memcpy(d, s, sizeof(tag_KWMASK));
}

void KWMASK_Clear(tag_KWMASK* m) {
  if (m != nullptr) memset(m, 0, sizeof(tag_KWMASK));
}

void KWMASK_Set(tag_KWMASK* m, uint32_t channel) {
  if (m != nullptr && channel < KWMASK_CHANNELS) m->bits[channel / 64] |= uint64_t{1} << (channel % 64);
}

void KWMASK_Reset(tag_KWMASK* m, uint32_t channel) {
  if (m != nullptr && channel < KWMASK_CHANNELS) m->bits[channel / 64] &= ~(uint64_t{1} << (channel % 64));
}

bool KWMASK_Test(const tag_KWMASK* m, uint32_t channel) {
  return m != nullptr && channel < KWMASK_CHANNELS && (m->bits[channel / 64] >> (channel % 64) & 1u) != 0;
}
