/*
 * Checks how an IFSSmartSearchParam turns its settings into the bytes of a tag_KWFILESMARTSEARCH.
 * The object keeps a separate room for each kind of rule, and the smart type in force when
 * GetParameter runs decides which room is copied to the structure. RulesField sets that type and
 * reads the result back, while Field builds the bytes expected on the same pattern, so bytes that
 * must stay untouched are compared too. RulesField leaves its type on the object, so checks that
 * depend on an earlier type have to come before it.
 */
#include <zeravure/zeravure.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "search/SearchBytes.h"

using searchtest::FillPattern;
using searchtest::Image;
using searchtest::kStart;
using searchtest::kStop;
using searchtest::Mask;
using searchtest::SameBytes;
using searchtest::SameFilling;
using searchtest::Time;

namespace {

constexpr size_t kRules = 48;  // offset of the rules field

template <typename Rule>
std::vector<Rule> Rules(size_t n, uint8_t first) {
  std::vector<Rule> v(n);
  // Rule i consists entirely of the byte first + i: Rules(2, 0x20) gives one rule of 0x20 bytes
  // and one of 0x21, so a rule landing in the wrong slot shows by its value.
  for (size_t i = 0; i < n; ++i) std::memset(&v[i], first + i, sizeof(Rule));
  return v;
}

// Every room filled with its own bytes: 0x10 motion, 0x20.. crossing,
// 0x30.. intrusion, 0x40.. area, 0x50.. goods, 0x60.. fast moving, 0x70 face.
void FillRooms(IFSSmartSearchParam& p) {
  // The ASSERT macros need a void function, and a failing one leaves only FillRooms, not the test
  // that called it.
  tag_SMART_RULE_MOTION motion;
  std::memset(&motion, 0x10, sizeof motion);
  // The parameter is a pointer to a pointer, yet the address passed is that of the rule itself.
  // The 76 bytes of 0x10 expected for smart type 1 are read straight from there.
  ASSERT_EQ(p.SetSmartRegion(reinterpret_cast<tag_SMART_RULE_MOTION**>(&motion)), KWFS_OK);
  // The vector is a temporary that dies at the end of the statement, so the setter has to copy the
  // rules and must not keep the pointer.
  ASSERT_EQ(p.SetSmartCross(Rules<tag_SMART_RULE_CROSS>(4, 0x20).data(), 4), KWFS_OK);
  ASSERT_EQ(p.SetSmartInvade(Rules<tag_SMART_RULE_INVADE>(4, 0x30).data(), 4), KWFS_OK);
  ASSERT_EQ(p.SetSmartArea(Rules<tagSMART_RULE_AREA>(4, 0x40).data(), 4), KWFS_OK);
  ASSERT_EQ(p.SetSmartGoods(Rules<tagSMART_RULE_GOODS>(4, 0x50).data(), 4), KWFS_OK);
  ASSERT_EQ(p.SetSmartFastmv(Rules<tagSMART_RULE_FASTMOVING>(4, 0x60).data(), 4), KWFS_OK);
  ASSERT_EQ(p.SetSmartFace(Rules<tagSMART_RULE_FACE>(1, 0x70).data(), 1), KWFS_OK);
}

// The rules field after filling a patterned structure.
std::vector<uint8_t> RulesField(IFSSmartSearchParam& p, uint32_t type) {
  p.SetSmartType(type);
  tag_KWFILESMARTSEARCH s;
  FillPattern(&s);
  // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(p.GetParameter(&s), KWFS_OK);
  return std::vector<uint8_t>(s.rules, s.rules + sizeof s.rules);
}

// The rules field expected: `runs` of (byte, count) from its start, then the pattern.
std::vector<uint8_t> Field(std::vector<std::pair<uint8_t, size_t>> runs) {
  // The image spans the whole structure although only the rules are returned, because the pattern
  // depends on the offset from the structure's start: byte 48 is 0x11 + (48 * 7) % 0xDD = 0x84.
  Image img(sizeof(tag_KWFILESMARTSEARCH), true);
  size_t at = kRules;
  for (auto [byte, n] : runs) {
    img.Fill(at, byte, n);
    at += n;
  }
  // 368 bytes is four rules of 92, the largest room. A shorter one leaves the pattern behind it:
  // the 96-byte face rule is followed by 272 untouched bytes.
  return std::vector<uint8_t>(img.bytes().begin() + kRules, img.bytes().begin() + kRules + 368);
}

using Runs = std::vector<std::pair<uint8_t, size_t>>;

TEST(SmartSearchParam, DefaultsAndItsStructure) {
  IFSSmartSearchParam p;
  EXPECT_EQ(p.GetMediaType(), 4u);
  EXPECT_EQ(p.GetRecordType(), 255u);
  EXPECT_EQ(p.GetMask(2), nullptr);
  Mask m({1});
  // The pointer overload takes only indexes 0 and 1, while the overload for plain numbers also
  // takes 2.
  EXPECT_EQ(p.SetChannelMask(2u, m.get()), KWFS_ERR_PARAM);
  EXPECT_EQ(p.SetChannelMask(0u, static_cast<tag_KWMASK*>(nullptr)), KWFS_ERR_PARAM);

  tag_KWFILESMARTSEARCH s;
  FillPattern(&s);
  ASSERT_EQ(p.GetParameter(&s), KWFS_OK);
  // Offsets not listed keep the pattern. That covers the times at 16 and 20, which are not written
  // while empty, and the rules at 48, since the initial smart type carries none.
  Image want(sizeof s, true);
  want.U64(0, 0).U64(8, 0).U32(28, 0xFFFFFFFF).U32(32, 0xFFFFFFFF).U32(36, 4).U64(40, 0).U32(416, 0);
  want.Fill(424, 0, 32);
  EXPECT_TRUE(SameBytes(s, want));
  EXPECT_EQ(p.GetParameter(static_cast<tag_KWFILESMARTSEARCH*>(nullptr)), KWFS_ERR_PARAM);

  // Every room starts zero.
  EXPECT_EQ(RulesField(p, 1), Field(Runs{{0, 76}}));
  // A room is carried whole, whether rules were set or not: 4 * 28 = 112 bytes here, then 4 * 52 =
  // 208 and 4 * 92 = 368. The face room holds one rule of 96.
  EXPECT_EQ(RulesField(p, 2), Field(Runs{{0, 112}}));
  EXPECT_EQ(RulesField(p, 3), Field(Runs{{0, 208}}));
  EXPECT_EQ(RulesField(p, 8), Field(Runs{{0, 368}}));
  EXPECT_EQ(RulesField(p, 9), Field(Runs{{0, 96}}));
}

TEST(SmartSearchParam, FillsEveryFieldWithoutClearing) {
  IFSSmartSearchParam p(7);
  CKWTime s0 = Time(kStart), e0 = Time(kStop);
  p.SetTimeS(&s0);
  p.SetTimeE(&e0);
  p.SetChannelMask(0, uint64_t{0xA1});
  p.SetChannelMask(1, uint64_t{0xB2});
  // Neither this third number nor the record type set next has an entry in the expected image, so
  // a byte written for either would show as a difference.
  p.SetChannelMask(2, uint64_t{0xC3});
  p.SetRecordType(0x12345);
  // Channels 0 and 127 are the first and last of a 128-channel mask, so both of its 64-bit words
  // are exercised.
  Mask m0({0}), m1({127});
  ASSERT_EQ(p.SetChannelMask(0u, m0.get()), KWFS_OK);
  ASSERT_EQ(p.SetChannelMask(1u, m1.get()), KWFS_OK);
  ASSERT_EQ(p.SetSmartType(2), KWFS_OK);
  ASSERT_EQ(p.SetSmartAttr(0x0102030405060708ull), KWFS_OK);
  ASSERT_EQ(p.SetSmartCross(Rules<tag_SMART_RULE_CROSS>(2, 0x20).data(), 2), KWFS_OK);

  tag_KWFILESMARTSEARCH s;
  FillPattern(&s);
  ASSERT_EQ(p.GetParameter(&s), KWFS_OK);
  Image want(sizeof s, true);
  want.U64(0, 0xA1).U64(8, 0xB2).U32(16, kStart).U32(20, kStop).U32(28, 0xFFFFFFFF);
  want.U32(32, 0xFFFFFFFF).U32(36, 7).U64(40, 0x0102030405060708ull);
  // The crossing room ends at 48 + 112 = 160. From there up to 416 the pattern must survive.
  want.Fill(48, 0x20, 28).Fill(76, 0x21, 28).Fill(104, 0, 56);  // two rules and the two zero slots
  want.U32(416, 2).Mask(424, *m0).Mask(440, *m1);
  EXPECT_TRUE(SameBytes(s, want));
}

TEST(SmartSearchParam, SmartTypeChoosesTheRulesCarried) {
  IFSSmartSearchParam p;
  FillRooms(p);
  struct {
    uint32_t type;
    Runs runs;
  } cases[] = {
      {1, {{0x10, 76}}},
      {2, {{0x20, 28}, {0x21, 28}, {0x22, 28}, {0x23, 28}}},
      {3, {{0x30, 52}, {0x31, 52}, {0x32, 52}, {0x33, 52}}},
      {8, {{0x60, 92}, {0x61, 92}, {0x62, 92}, {0x63, 92}}},
      {9, {{0x70, 96}}},
      // Area and goods rules are kept but no type carries them.
      {0, {}},
      {4, {}},
      {5, {}},
      {6, {}},
      {7, {}},
      {10, {}},
      {0xFFFFFFFF, {}},
  };
  // One object serves all the cases, so this also shows that changing the smart type does not
  // disturb the stored rooms. An unknown type still returns KWFS_OK and leaves the rules field as
  // it was.
  for (const auto& c : cases) EXPECT_EQ(RulesField(p, c.type), Field(c.runs)) << "smart type " << c.type;
}

TEST(SmartSearchParam, RuleSettersKeepSlotsPastTheCount) {
  IFSSmartSearchParam p;
  FillRooms(p);
  ASSERT_EQ(p.SetSmartCross(Rules<tag_SMART_RULE_CROSS>(1, 0xC0).data(), 1), KWFS_OK);
  EXPECT_EQ(RulesField(p, 2), Field(Runs{{0xC0, 28}, {0x21, 28}, {0x22, 28}, {0x23, 28}}));
  // A count of 0 with a valid pointer is accepted and changes nothing, whereas a null pointer is
  // refused.
  ASSERT_EQ(p.SetSmartInvade(Rules<tag_SMART_RULE_INVADE>(1, 0xC0).data(), 0), KWFS_OK);
  EXPECT_EQ(RulesField(p, 3), Field(Runs{{0x30, 52}, {0x31, 52}, {0x32, 52}, {0x33, 52}}));
}

// A count beyond a room's capacity copies the rules that fit; the room after
// it (or the object's end, for the face room) is never reached.
TEST(SmartSearchParam, CountsBeyondCapacityAreCut) {
  auto p = std::make_unique<IFSSmartSearchParam>();
  FillRooms(*p);
  ASSERT_EQ(p->SetSmartCross(Rules<tag_SMART_RULE_CROSS>(6, 0xA0).data(), 6), KWFS_OK);
  // This must run before SetSmartInvade replaces the 0x30 bytes, which are the evidence that the
  // two surplus crossing rules, 56 bytes, did not spill over.
  EXPECT_EQ(RulesField(*p, 3), Field(Runs{{0x30, 52}, {0x31, 52}, {0x32, 52}, {0x33, 52}}));
  ASSERT_EQ(p->SetSmartInvade(Rules<tag_SMART_RULE_INVADE>(5, 0xB0).data(), 5), KWFS_OK);
  ASSERT_EQ(p->SetSmartArea(Rules<tagSMART_RULE_AREA>(5, 0xC0).data(), 5), KWFS_OK);
  ASSERT_EQ(p->SetSmartGoods(Rules<tagSMART_RULE_GOODS>(8, 0xD0).data(), 8), KWFS_OK);
  EXPECT_EQ(RulesField(*p, 2), Field(Runs{{0xA0, 28}, {0xA1, 28}, {0xA2, 28}, {0xA3, 28}}));
  EXPECT_EQ(RulesField(*p, 3), Field(Runs{{0xB0, 52}, {0xB1, 52}, {0xB2, 52}, {0xB3, 52}}));
  // No smart type carries the area and goods rooms, so their surplus rules can only be noticed by
  // the damage they would do to another room.
  EXPECT_EQ(RulesField(*p, 8), Field(Runs{{0x60, 92}, {0x61, 92}, {0x62, 92}, {0x63, 92}}));
  ASSERT_EQ(p->SetSmartFastmv(Rules<tagSMART_RULE_FASTMOVING>(5, 0xE0).data(), 5), KWFS_OK);
  EXPECT_EQ(RulesField(*p, 8), Field(Runs{{0xE0, 92}, {0xE1, 92}, {0xE2, 92}, {0xE3, 92}}));
  EXPECT_EQ(RulesField(*p, 9), Field(Runs{{0x70, 96}}));
  // The face room is the object's last: a larger count would write past it.
  ASSERT_EQ(p->SetSmartFace(Rules<tagSMART_RULE_FACE>(3, 0xF0).data(), 3), KWFS_OK);
  EXPECT_EQ(RulesField(*p, 9), Field(Runs{{0xF0, 96}}));
}

TEST(SmartSearchParam, RuleSettersRefuseNull) {
  IFSSmartSearchParam p;
  FillRooms(p);
  EXPECT_EQ(p.SetSmartRegion(nullptr), KWFS_ERR_PARAM);
  EXPECT_EQ(p.SetSmartCross(nullptr, 1), KWFS_ERR_PARAM);
  EXPECT_EQ(p.SetSmartInvade(nullptr, 1), KWFS_ERR_PARAM);
  EXPECT_EQ(p.SetSmartArea(nullptr, 1), KWFS_ERR_PARAM);
  EXPECT_EQ(p.SetSmartGoods(nullptr, 1), KWFS_ERR_PARAM);
  EXPECT_EQ(p.SetSmartFastmv(nullptr, 1), KWFS_ERR_PARAM);
  EXPECT_EQ(p.SetSmartFace(nullptr, 1), KWFS_ERR_PARAM);
  // A refused call must leave the stored rules as they were.
  EXPECT_EQ(RulesField(p, 1), Field(Runs{{0x10, 76}}));
  EXPECT_EQ(RulesField(p, 9), Field(Runs{{0x70, 96}}));
}

TEST(SmartSearchParam, CopyTakesTheWholeRoomAndOwnMasks) {
  auto src = std::make_unique<IFSSmartSearchParam>(5);
  FillRooms(*src);
  src->SetSmartType(3);
  src->SetSmartAttr(0x99);
  src->SetSubType(0x77);
  src->AddCUID("cam");
  Mask m({42});
  src->SetChannelMask(1u, m.get());

  IFSSmartSearchParam copy(*src);
  EXPECT_EQ(copy.GetSubType(), 0x77u);
  EXPECT_EQ(copy.GetCUIDTable()->count("cam"), 1u);
  EXPECT_NE(copy.GetMask(1), src->GetMask(1));
  // Comes before the RulesField calls below, which change the smart type of both objects. Here
  // both still carry the type 3 rules.
  EXPECT_TRUE(SameFilling<tag_KWFILESMARTSEARCH>(copy, *src));
  for (uint32_t type : {1u, 2u, 3u, 8u, 9u}) EXPECT_EQ(RulesField(copy, type), RulesField(*src, type)) << type;
  KWMASK_Set(copy.GetMask(1), 43);
  EXPECT_FALSE(KWMASK_Test(src->GetMask(1), 43));
  // Destroying the source first proves that the copy's mask is its own memory and not a shared
  // pointer.
  src.reset();
  EXPECT_TRUE(KWMASK_Test(copy.GetMask(1), 42));
}

TEST(SmartSearchParam, AssignmentCopiesOnlyTheSourceTypesRules) {
  IFSSmartSearchParam src(5);
  FillRooms(src);
  src.SetSmartType(3);
  src.SetSmartAttr(0x99);
  src.SetStreamType(12);
  src.SetRecordType(3);
  src.SetChannelMask(2, uint64_t{0x55});
  Mask m({42});
  src.SetChannelMask(0u, m.get());

  IFSSmartSearchParam target;
  // Bytes unlike those of the source's crossing room, so that the check below can tell kept rules
  // from copied ones.
  target.SetSmartCross(Rules<tag_SMART_RULE_CROSS>(4, 0x80).data(), 4);
  target.SetSubType(1);
  target.AddCUID("mine");
  target = src;

  // Has to precede the RulesField calls, which replace the smart type the assignment brought over.
  EXPECT_TRUE(SameFilling<tag_KWFILESMARTSEARCH>(target, src));
  EXPECT_EQ(target.GetSubType(), 1u);
  EXPECT_EQ(target.GetCUIDTable()->count("mine"), 1u);
  EXPECT_EQ(target.GetStreamType(), 12);
  EXPECT_EQ(target.GetRecordType(), 3u);
  // The third number is absent from the structure, so SameFilling cannot see it and the getter has
  // to be asked.
  EXPECT_EQ(target.GetChannelMask(2), 0x55u);
  EXPECT_EQ(RulesField(target, 2), Field(Runs{{0x80, 28}, {0x81, 28}, {0x82, 28}, {0x83, 28}}));
  // The source's motion rule is 0x10 throughout. Zeros here show that assignment, unlike the copy
  // constructor, leaves the rooms of other types alone.
  EXPECT_EQ(RulesField(target, 1), Field(Runs{{0, 76}}));
  EXPECT_EQ(RulesField(target, 9), Field(Runs{{0, 96}}));
}

}  // namespace
