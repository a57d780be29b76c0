// Channel masks: their bounds, setting and testing, copies and null masks.
#include <deruze/KWMask.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(Mask, ChannelsZeroTo127) {
  tag_KWMASK* m = reinterpret_cast<tag_KWMASK*>(0x1);  // not freed by Alloc's refusal
  EXPECT_EQ(KWMASK_Alloc(&m, 129), -4);
  EXPECT_EQ(m, reinterpret_cast<tag_KWMASK*>(0x1));
  EXPECT_EQ(KWMASK_Alloc(nullptr, 128), -4);
  // The slot still holds 0x1 at this point, so a successful Alloc has to overwrite the old value
  // without freeing it.
  ASSERT_EQ(KWMASK_Alloc(&m, 128), 0);
  for (uint32_t c = 0; c < 128; ++c) ASSERT_FALSE(KWMASK_Test(m, c)) << c;
  const uint32_t set[] = {0, 63, 64, 127};
  for (uint32_t c : set) KWMASK_Set(m, c);
  KWMASK_Set(m, 128);  // ignored
  KWMASK_Set(m, 0xFFFFFFFF);
  int count = 0;
  for (uint32_t c = 0; c < 128; ++c) count += KWMASK_Test(m, c);
  EXPECT_EQ(count, 4);
  EXPECT_TRUE(KWMASK_Test(m, 64));
  EXPECT_FALSE(KWMASK_Test(m, 128));
  // Channel c is bit c % 64 of word c / 64: channels 0 and 63 are the end bits of bits[0], 64 and
  // 127 those of bits[1].
  EXPECT_EQ(m->bits[0], 0x8000000000000001ull);
  EXPECT_EQ(m->bits[1], 0x8000000000000001ull);

  tag_KWMASK* copy = nullptr;
  // Asking for 64 channels still gives a mask that can take channel 127 from the copy below, so
  // the count asked for does not narrow the mask.
  ASSERT_EQ(KWMASK_Alloc(&copy, 64), 0);
  KWMASK_Copy(copy, m);
  EXPECT_TRUE(KWMASK_Test(copy, 127));
  KWMASK_Reset(copy, 127);
  EXPECT_FALSE(KWMASK_Test(copy, 127));
  EXPECT_TRUE(KWMASK_Test(m, 127));
  KWMASK_Clear(m);
  EXPECT_FALSE(KWMASK_Test(m, 0));
  EXPECT_TRUE(KWMASK_Test(copy, 0));
  KWMASK_Copy(nullptr, m);
  KWMASK_Copy(m, nullptr);
  KWMASK_Clear(nullptr);
  EXPECT_FALSE(KWMASK_Test(nullptr, 0));
  KWMASK_Free(&m);
  KWMASK_Free(&copy);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(copy, nullptr);
  KWMASK_Free(&m);  // already null
  KWMASK_Free(nullptr);
}

}  // namespace
