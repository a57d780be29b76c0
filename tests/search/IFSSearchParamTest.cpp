/*
 * Checks how the recording and event search parameter objects turn their settings into the plain
 * search structures, and who owns the mask objects inside them. Most filling tests follow one
 * path: settings go in through the setters, the target structure is filled with a known pattern,
 * GetParameter runs, and the bytes are compared with an expected image. An image begun with true
 * expects the pattern wherever no value is named, one begun with false expects zeros; this is how
 * a filling that clears first is told from one that does not. The copy tests then change one
 * object's masks and look for the change in the other.
 */
#include <zeravure/zeravure.h>

#include <gtest/gtest.h>

#include <memory>

#include "search/SearchBytes.h"

using searchtest::FillPattern;
using searchtest::Image;
using searchtest::kStart;
using searchtest::kStop;
using searchtest::Mask;
using searchtest::SameBytes;
using searchtest::SameFilling;
using searchtest::SameMask;
using searchtest::Time;

namespace {

// The base members every filling reads, away from their defaults.
template <typename P>
void FillBase(P& p) {
  // The times are locals whose addresses go to the setters. The tests read the values back after
  // this function has returned, so the object has to hold copies and not the pointers.
  CKWTime s = Time(kStart, 1), e = Time(kStop, 2);
  p.SetTimeS(&s);
  p.SetTimeE(&e);
  // Every byte of the three values is different, so a swapped half, a wrong byte order or a
  // mixed-up index shows in the image.
  p.SetChannelMask(0, uint64_t{0x0102030405060708});
  p.SetChannelMask(1, uint64_t{0x1112131415161718});
  p.SetChannelMask(2, uint64_t{0x2122232425262728});
  // Wider than 16 bits on purpose: the recording structure has a 16-bit field at offset 24, where
  // 0x2345 is expected, while the getter still returns the full value.
  p.SetRecordType(0x12345);
  p.SetStreamType(9);
  p.SetSubType(0x77);
  p.AddCUID("cam");
}

TEST(RecordSearchParam, DefaultsOwnThreeClearMasks) {
  IFSSearchParam rec;
  IFSSearchEvtParam evt;
  EXPECT_EQ(rec.GetMediaType(), 1u);
  EXPECT_EQ(evt.GetMediaType(), 6u);
  EXPECT_EQ(evt.GetEventMask(), 0u);
  Mask clear({});
  for (uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(SameMask(rec.GetMask(i), clear.get())) << i;
  EXPECT_EQ(rec.GetMask(3), nullptr);
  EXPECT_NE(rec.GetMask(0), rec.GetMask(1));
  EXPECT_TRUE(SameMask(evt.GetMask(), clear.get()));
  // For events the channel mask is the object GetMask returns, not a second copy. The recording
  // object instead has three masks, picked by index, and index 3 gives null.
  EXPECT_EQ(evt.GetChannelMask(), evt.GetMask());
}

TEST(RecordSearchParam, FillsWithoutClearing) {
  IFSSearchParam p;
  FillBase(p);
  // Bits 0 and 127 are the two ends of the mask, and 64 is the first bit of its upper half. m2 is
  // set as well but is missing from the image below, because this structure takes only the first
  // two mask objects.
  Mask m0({0, 127}), m1({64}), m2({5});
  ASSERT_EQ(p.SetChannelMask(0u, m0.get()), KWFS_OK);
  ASSERT_EQ(p.SetChannelMask(1u, m1.get()), KWFS_OK);
  ASSERT_EQ(p.SetChannelMask(2u, m2.get()), KWFS_OK);

  tag_KWFILEAVSEARCH s;
  FillPattern(&s);
  ASSERT_EQ(p.GetParameter(&s), KWFS_OK);
  Image want(sizeof s, true);
  want.U64(0, 0x0102030405060708ull).U64(8, 0x1112131415161718ull).U32(16, kStart).U32(20, kStop);
  want.U16(24, 0x2345).U32(28, 0xFFFFFFFF).U32(32, 0xFFFFFFFF).U32(36, 1).Mask(56, *m0).Mask(72, *m1);
  EXPECT_TRUE(SameBytes(s, want));

  // Empty times leave start and stop as the caller put them.
  p.SetTimeS(nullptr);
  p.SetTimeE(nullptr);
  FillPattern(&s);
  ASSERT_EQ(p.GetParameter(&s), KWFS_OK);
  Image kept(sizeof s, true);
  // Puts the pattern back over bytes 16 to 23 of the expected image, the start and stop times, and
  // leaves the other expected values as they were.
  EXPECT_TRUE(SameBytes(s, want.Bytes(16, kept.bytes().data() + 16, 8)));

  // The base's filling on the same object clears first and has no masks.
  FillPattern(&s);
  // The qualified name calls the base version directly, without virtual dispatch. The times are
  // still empty from the step above, so after clearing they stay zero and are not named in the
  // image.
  ASSERT_EQ(p.IKWFSSearchParam::GetParameter(&s), KWFS_OK);
  EXPECT_TRUE(SameBytes(s, Image(sizeof s, false)
                               .U64(0, 0x0102030405060708ull)
                               .U64(8, 0x1112131415161718ull)
                               .U16(24, 0x2345)
                               .U32(28, 0xFFFFFFFF)
                               .U32(32, 0xFFFFFFFF)
                               .U32(36, 1)));
}

TEST(RecordSearchParam, FillsThroughTheBaseAndRefusesEvents) {
  auto rec = std::make_unique<IFSSearchParam>(3);
  Mask m({1});
  rec->SetChannelMask(0u, m.get());
  IKWFSSearchParam* base = rec.get();
  tag_KWFILEAVSEARCH s;
  FillPattern(&s);
  ASSERT_EQ(base->GetParameter(&s), KWFS_OK);
  tag_KWFILEAVSEARCH untouched;
  FillPattern(&untouched);
  // Bytes left as the pattern prove that the call through the base pointer reached the override,
  // since the base version would have cleared them.
  EXPECT_EQ(memcmp(s.reserved1, untouched.reserved1, sizeof s.reserved1), 0);
  EXPECT_TRUE(SameMask(&s.masks[0], m.get()));

  tag_KWEVTSEARCH e;
  FillPattern(&e);
  // A recording parameter cannot fill an event structure. The refusal must come before any write,
  // so the whole pattern is still there afterwards.
  EXPECT_EQ(base->GetParameter(&e), KWFS_ERR_NOTIMPL);
  EXPECT_TRUE(SameBytes(e, Image(sizeof e, true)));
  EXPECT_EQ(rec->GetParameter(static_cast<tag_KWFILEAVSEARCH*>(nullptr)), KWFS_ERR_PARAM);
}

TEST(RecordSearchParam, MaskSetterRefusesBadIndexAndNull) {
  IFSSearchParam p;
  Mask m({3});
  EXPECT_EQ(p.SetChannelMask(3u, m.get()), KWFS_ERR_PARAM);
  EXPECT_EQ(p.SetChannelMask(0xFFFFFFFFu, m.get()), KWFS_ERR_PARAM);
  // The cast picks the overload that takes a mask object, as there is also one taking a 64-bit
  // value. The loop below then checks that the refused calls left all three masks clear.
  EXPECT_EQ(p.SetChannelMask(0u, static_cast<tag_KWMASK*>(nullptr)), KWFS_ERR_PARAM);
  Mask clear({});
  for (uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(SameMask(p.GetMask(i), clear.get())) << i;
  // The object copies the contents: changing the caller's mask later changes nothing.
  ASSERT_EQ(p.SetChannelMask(2u, m.get()), KWFS_OK);
  KWMASK_Set(m.get(), 4);
  EXPECT_FALSE(KWMASK_Test(p.GetMask(2), 4));
  EXPECT_TRUE(KWMASK_Test(p.GetMask(2), 3));
}

// Copying and assigning differ. A copy takes everything, sub type and CUIDs included; assignment
// takes the fields that go into the filling, the stream type and the masks, but leaves the target
// its own sub type and CUIDs. In both cases the masks must be separate objects with equal
// contents.
TEST(RecordSearchParam, CopyOwnsMasksAndAssignmentKeepsSubTypeAndCuids) {
  auto src = std::make_unique<IFSSearchParam>(5);
  FillBase(*src);
  Mask m({7});
  src->SetChannelMask(1u, m.get());

  auto copy = std::make_unique<IFSSearchParam>(*src);
  EXPECT_EQ(copy->GetSubType(), 0x77u);
  EXPECT_EQ(copy->GetCUIDTable()->count("cam"), 1u);
  EXPECT_NE(copy->GetMask(1), src->GetMask(1));
  EXPECT_TRUE(SameMask(copy->GetMask(1), m.get()));
  // Writes through the copy's own pointer: if the two objects shared a mask, bit 8 would turn up
  // in the source too.
  KWMASK_Set(copy->GetMask(1), 8);
  EXPECT_FALSE(KWMASK_Test(src->GetMask(1), 8));

  IFSSearchParam target(2);
  target.SetSubType(1);
  target.AddCUID("mine");
  target = *src;
  EXPECT_EQ(target.GetSubType(), 1u);
  EXPECT_EQ(target.GetCUIDTable()->size(), 1u);
  EXPECT_EQ(target.GetCUIDTable()->count("mine"), 1u);
  EXPECT_TRUE(SameFilling<tag_KWFILEAVSEARCH>(target, *src));
  EXPECT_EQ(target.GetStreamType(), 9);
  EXPECT_EQ(target.GetChannelMask(2), 0x2122232425262728ull);
  EXPECT_NE(target.GetMask(1), src->GetMask(1));
  // Destroying both frees each mask once (the sanitizer build checks it).
  src.reset();
  copy.reset();
}

TEST(EventSearchParam, FillsWithoutClearing) {
  IFSSearchEvtParam p;
  FillBase(p);
  Mask ch({2}), s0({33}), s1({100});
  ASSERT_EQ(p.SetChannelMask(ch.get()), KWFS_OK);
  ASSERT_EQ(p.SetSourceMask(0, s0.get()), KWFS_OK);
  ASSERT_EQ(p.SetSourceMask(1, s1.get()), KWFS_OK);
  ASSERT_EQ(p.SetEventMask(0xABC12345), KWFS_OK);
  EXPECT_EQ(p.GetEventMask(), 0xABC12345u);

  tag_KWEVTSEARCH s;
  FillPattern(&s);
  ASSERT_EQ(p.GetParameter(&s), KWFS_OK);
  Image want(sizeof s, true);
  // Unlike the recording structure, this one has room for the third 64-bit channel value, at
  // offset 16, and for all three mask objects.
  want.U64(0, 0x0102030405060708ull).U64(8, 0x1112131415161718ull).U64(16, 0x2122232425262728ull);
  want.U32(24, kStart).U32(28, kStop).U32(32, 0x2345).U16(36, 2).U16(38, 0xFFFF).U16(40, 0xFFFF);
  want.Mask(48, *ch).Mask(64, *s0).Mask(80, *s1);
  EXPECT_TRUE(SameBytes(s, want));
  EXPECT_EQ(p.GetParameter(static_cast<tag_KWEVTSEARCH*>(nullptr)), KWFS_ERR_PARAM);

  // Its recording filling is the base's: cleared, no mask objects.
  tag_KWFILEAVSEARCH av;
  FillPattern(&av);
  // The media type at offset 36 is 6 here, the default of the event object, where the recording
  // object gave 1.
  IKWFSSearchParam* base = &p;
  ASSERT_EQ(base->GetParameter(&av), KWFS_OK);
  EXPECT_TRUE(SameBytes(av, Image(sizeof av, false)
                                .U64(0, 0x0102030405060708ull)
                                .U64(8, 0x1112131415161718ull)
                                .U32(16, kStart)
                                .U32(20, kStop)
                                .U16(24, 0x2345)
                                .U32(28, 0xFFFFFFFF)
                                .U32(32, 0xFFFFFFFF)
                                .U32(36, 6)));
}

TEST(EventSearchParam, SourcesNameMasks) {
  // The mask touched is source + 1 in 32-bit arithmetic: 0xFFFFFFFF wraps to 0, the channel mask,
  // and 0 and 1 give the two source masks. A mask of -1 stands for a refused source. The large
  // values check that nothing near the special one is accepted.
  struct {
    uint32_t source;
    int32_t result;
    int mask;
  } cases[] = {{0xFFFFFFFFu, KWFS_OK, 0},
               {0, KWFS_OK, 1},
               {1, KWFS_OK, 2},
               {2, KWFS_ERR_PARAM, -1},
               {0xFFFFFFFEu, KWFS_ERR_PARAM, -1},
               {0x7FFFFFFF, KWFS_ERR_PARAM, -1}};
  for (const auto& c : cases) {
    IFSSearchEvtParam p;
    // Taken before the setter runs, so the test also requires that setting a mask writes into the
    // existing object and does not replace it.
    tag_KWMASK* masks[3] = {p.GetMask(), p.GetSourceMask(0), p.GetSourceMask(1)};
    Mask m({11});
    EXPECT_EQ(p.SetSourceMask(c.source, m.get()), c.result) << c.source;
    // For a refused source c.mask is -1, which no i equals, so all three masks must still be
    // clear.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(KWMASK_Test(masks[i], 11), i == c.mask) << c.source << " mask " << i;
    if (c.mask >= 0)
      EXPECT_EQ(p.GetSourceMask(c.source), masks[c.mask]);
    else
      EXPECT_EQ(p.GetSourceMask(c.source), nullptr);
    EXPECT_EQ(p.SetSourceMask(c.source, nullptr), KWFS_ERR_PARAM);
  }
  IFSSearchEvtParam p;
  EXPECT_EQ(p.SetChannelMask(static_cast<tag_KWMASK*>(nullptr)), KWFS_ERR_PARAM);
  EXPECT_EQ(p.GetSourceMask(0xFFFFFFFFu), p.GetChannelMask());
}

TEST(EventSearchParam, CopyOwnsMasksAndAssignmentKeepsSubTypeAndCuids) {
  IFSSearchEvtParam src(8);
  FillBase(src);
  src.SetEventMask(0x1234);
  Mask m({99});
  src.SetSourceMask(1, m.get());

  IFSSearchEvtParam copy(src);
  EXPECT_EQ(copy.GetMediaType(), 8u);
  EXPECT_EQ(copy.GetEventMask(), 0x1234u);
  EXPECT_EQ(copy.GetSubType(), 0x77u);
  EXPECT_NE(copy.GetSourceMask(1), src.GetSourceMask(1));
  KWMASK_Set(copy.GetSourceMask(1), 1);
  EXPECT_FALSE(KWMASK_Test(src.GetSourceMask(1), 1));

  IFSSearchEvtParam target;
  target.SetSubType(3);
  target.AddCUID("mine");
  // The target starts with the default media type 6 and takes over 8 from the source, while its
  // sub type 3 and its one CUID stay.
  target = src;
  EXPECT_EQ(target.GetSubType(), 3u);
  EXPECT_EQ(target.GetCUIDTable()->count("cam"), 0u);
  EXPECT_EQ(target.GetCUIDTable()->count("mine"), 1u);
  EXPECT_TRUE(SameFilling<tag_KWEVTSEARCH>(target, src));
  EXPECT_EQ(target.GetMediaType(), 8u);
  EXPECT_EQ(target.GetRecordType(), 0x12345u);
  EXPECT_EQ(target.GetStreamType(), 9);
}

}  // namespace
