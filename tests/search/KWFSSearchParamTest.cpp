/*
 * Checks the IKWFSSearchParam base: its defaults, its setters, the tag_KWFILEAVSEARCH it fills,
 * its copies and its JSON form. FillAll moves the members away from their defaults, and Members
 * turns what the getters return into one text, so that two objects can be compared in a single
 * step. The structure is patterned before each filling but expected on a zeroed image, because
 * this GetParameter clears it first. Members with no place in the structure, such as the sub-type
 * and the CUIDs, are covered by the copy and JSON tests.
 */
#include <zeravure/zeravure.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/SearchBytes.h"

using searchtest::FillPattern;
using searchtest::Image;
using searchtest::kStart;
using searchtest::kStop;
using searchtest::SameBytes;
using searchtest::Time;

namespace {

// A parameter with every member away from its default.
void FillAll(IKWFSSearchParam& p) {
  p.SetMediaType(0x0A0B0C0D);
  // The milliseconds do not reach the structure, which holds only the 32-bit times, but they must
  // survive copying and JSON.
  CKWTime s = Time(kStart, 123), e = Time(kStop, 456);
  p.SetTimeS(&s);
  p.SetTimeE(&e);
  p.SetChannelMask(0, 0x0102030405060708ull);
  p.SetChannelMask(1, 0x1112131415161718ull);
  p.SetChannelMask(2, 0x2122232425262728ull);
  // Wider than 16 bits on purpose: the getter and JSON keep 0x12345, while the structure's 16-bit
  // field receives 0x2345.
  p.SetRecordType(0x12345);
  p.SetStreamType(0xBEEF);
  p.SetSubType(0x77);
  // Added in reverse order, since the table is sorted and must read back as cam-a, cam-b.
  p.AddCUID("cam-b");
  p.AddCUID("cam-a");
}

std::vector<std::string> Cuids(IKWFSSearchParam& p) {
  return std::vector<std::string>(p.GetCUIDTable()->begin(), p.GetCUIDTable()->end());
}

// Every member a caller can see, as one comparable text.
std::string Members(IKWFSSearchParam& p) {
  // The separators keep neighbouring numbers apart: without them 1 followed by 12 would read the
  // same as 11 followed by 2.
  std::string out = std::to_string(p.GetMediaType()) + "|" + std::to_string(p.GetTimeS()->GetTime()) + "." +
                    std::to_string(p.GetTimeS()->GetMS()) + "|" + std::to_string(p.GetTimeE()->GetTime()) + "." +
                    std::to_string(p.GetTimeE()->GetMS());
  for (uint32_t i = 0; i < 3; ++i) out += "|" + std::to_string(p.GetChannelMask(i));
  out += "|" + std::to_string(p.GetRecordType()) + "|" + std::to_string(p.GetStreamType()) + "|" +
         std::to_string(p.GetSubType());
  for (const auto& c : Cuids(p)) out += "|" + c;
  return out;
}

TEST(SearchParamBase, DefaultsAndItsStructure) {
  IKWFSSearchParam p;
  EXPECT_EQ(p.GetMediaType(), 1u);
  EXPECT_EQ(p.GetRecordType(), 255u);
  EXPECT_EQ(p.GetStreamType(), 0);
  EXPECT_EQ(p.GetSubType(), 0xFFFFFFFFu);
  EXPECT_TRUE(p.GetTimeS()->IsEmpty());
  EXPECT_TRUE(p.GetTimeE()->IsEmpty());
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(p.GetChannelMask(i), 0u) << i;
  EXPECT_TRUE(p.GetCUIDTable()->empty());
  EXPECT_EQ(IKWFSSearchParam(9).GetMediaType(), 9u);

  tag_KWFILEAVSEARCH s;
  FillPattern(&s);
  ASSERT_EQ(p.GetParameter(&s), KWFS_OK);
  // The image starts from zeros, so any pattern byte left in the structure fails the comparison.
  EXPECT_TRUE(SameBytes(s, Image(sizeof s, false).U16(24, 255).U32(28, 0xFFFFFFFF).U32(32, 0xFFFFFFFF).U32(36, 1)));
}

TEST(SearchParamBase, StructureClearsThenWritesWithoutMask2) {
  IKWFSSearchParam p;
  FillAll(p);
  tag_KWFILEAVSEARCH s;
  FillPattern(&s);
  ASSERT_EQ(p.GetParameter(&s), KWFS_OK);
  Image want(sizeof s, false);
  want.U64(0, 0x0102030405060708ull).U64(8, 0x1112131415161718ull).U32(16, kStart).U32(20, kStop);
  // The bytes at 26 and 27 stay zero: the upper part of the record type is dropped, not written
  // behind its field.
  want.U16(24, 0x2345).U32(28, 0xFFFFFFFF).U32(32, 0xFFFFFFFF).U32(36, 0x0A0B0C0D);
  EXPECT_TRUE(SameBytes(s, want));

  // An empty time leaves its field cleared, the other one written.
  p.SetTimeS(nullptr);
  FillPattern(&s);
  ASSERT_EQ(p.GetParameter(&s), KWFS_OK);
  // U32 changes want itself, which is fine only because this is its last use.
  EXPECT_TRUE(SameBytes(s, want.U32(16, 0)));
}

TEST(SearchParamBase, RefusesNullAndFillsNoEventStructure) {
  IKWFSSearchParam p;
  EXPECT_EQ(p.GetParameter(static_cast<tag_KWFILEAVSEARCH*>(nullptr)), KWFS_ERR_PARAM);
  // The answer is KWFS_ERR_NOTIMPL even for null, so this overload does not report the pointer as
  // a bad parameter. The casts pick the overload, as a bare nullptr would fit both.
  EXPECT_EQ(p.GetParameter(static_cast<tag_KWEVTSEARCH*>(nullptr)), KWFS_ERR_NOTIMPL);
  tag_KWEVTSEARCH e;
  FillPattern(&e);
  EXPECT_EQ(p.GetParameter(&e), KWFS_ERR_NOTIMPL);
  EXPECT_TRUE(SameBytes(e, Image(sizeof e, true)));
}

TEST(SearchParamBase, StreamTypeKeepsLow16Bits) {
  struct {
    int32_t set;
    int32_t get;
  } cases[] = {{-1, 65535}, {0x12345, 0x2345}, {65535, 65535}, {65536, 0}, {7, 7}};
  IKWFSSearchParam p;
  // The value is cut to 16 bits and read back unsigned: -1 becomes 65535, 65536 becomes 0 and
  // 0x12345 becomes 0x2345.
  for (const auto& c : cases) {
    p.SetStreamType(c.set);
    EXPECT_EQ(p.GetStreamType(), c.get) << c.set;
  }
}

TEST(SearchParamBase, ChannelMaskIndexBeyond2IsRefused) {
  IKWFSSearchParam p;
  ASSERT_EQ(p.SetChannelMask(0, 40), KWFS_OK);
  ASSERT_EQ(p.SetChannelMask(1, 41), KWFS_OK);
  ASSERT_EQ(p.SetChannelMask(2, 42), KWFS_OK);
  for (uint32_t bad : {3u, 4u, 5u, 0xFFFFFFFFu}) {
    EXPECT_EQ(p.SetChannelMask(bad, 99), KWFS_ERR_PARAM) << bad;
    // The getter has no way to report a bad index, so its 0 looks the same as a mask that was
    // never set.
    EXPECT_EQ(p.GetChannelMask(bad), 0u) << bad;
  }
  EXPECT_EQ(p.GetChannelMask(0), 40u);
  EXPECT_EQ(p.GetChannelMask(1), 41u);
  EXPECT_EQ(p.GetChannelMask(2), 42u);
}

TEST(SearchParamBase, TimesAreCopiedByValue) {
  IKWFSSearchParam p;
  CKWTime t = Time(kStart, 999);
  EXPECT_EQ(p.SetTimeS(&t), KWFS_OK);
  EXPECT_EQ(p.SetTimeE(&t), KWFS_OK);
  // Emptying the caller's object must not reach the stored times.
  t.Empty();
  EXPECT_EQ(p.GetTimeS()->GetTime(), kStart);
  EXPECT_EQ(p.GetTimeS()->GetMS(), 999);
  // Null is a valid argument that empties the time, milliseconds included.
  EXPECT_EQ(p.SetTimeE(nullptr), KWFS_OK);
  EXPECT_TRUE(p.GetTimeE()->IsEmpty());
  EXPECT_EQ(p.GetTimeE()->GetMS(), 0);
}

TEST(SearchParamBase, CuidTableIsASetInByteOrder) {
  IKWFSSearchParam p;
  EXPECT_FALSE(p.AddCUID(nullptr));
  EXPECT_FALSE(p.DelCUID(nullptr));
  // A duplicate and the empty string are both accepted with true. Only null is refused.
  for (const char* c : {"b", "\xC3\xA9", "a", "B", "b", ""}) EXPECT_TRUE(p.AddCUID(c));
  // Bytes compare as unsigned: B (0x42) comes before a (0x61), and 0xC3 comes last, where a signed
  // comparison would put it ahead of the letters.
  EXPECT_EQ(Cuids(p), (std::vector<std::string>{"", "B", "a", "b", "\xC3\xA9"}));
  // Deleting an identifier that is not in the table still returns true.
  EXPECT_TRUE(p.DelCUID("zz"));
  EXPECT_TRUE(p.DelCUID("a"));
  EXPECT_EQ(Cuids(p), (std::vector<std::string>{"", "B", "b", "\xC3\xA9"}));
  // The pointer leads to the live table, so a caller's insert changes the parameter itself.
  p.GetCUIDTable()->insert("c");
  EXPECT_EQ(p.GetCUIDTable()->count("c"), 1u);
}

TEST(SearchParamBase, ClearKeepsRecordAndSubType) {
  IKWFSSearchParam p;
  FillAll(p);
  p.Clear();
  // Clear sets the media type to 0, not to the 1 of a default object, hence the explicit argument.
  IKWFSSearchParam want(0);
  want.SetRecordType(0x12345);
  want.SetSubType(0x77);
  EXPECT_EQ(Members(p), Members(want));
}

TEST(SearchParamBase, CopiesOwnTheirCuidTable) {
  IKWFSSearchParam p;
  FillAll(p);
  IKWFSSearchParam copy(p);
  EXPECT_EQ(Members(copy), Members(p));
  IKWFSSearchParam assigned;
  assigned = p;
  EXPECT_EQ(Members(assigned), Members(p));

  // Each copy is changed in its own way, one by adding and one by deleting, and the source must
  // still hold exactly its two entries.
  copy.AddCUID("only-in-copy");
  assigned.DelCUID("cam-a");
  EXPECT_EQ(Cuids(p), (std::vector<std::string>{"cam-a", "cam-b"}));

  std::string before = Members(p);
  IKWFSSearchParam& self = p;
  // Assigning an object to itself must not empty the CUID table before reading from it.
  p = self;
  EXPECT_EQ(Members(p), before);
}

TEST(SearchParamBase, JsonRoundTripOfEveryMember) {
  IKWFSSearchParam p;
  FillAll(p);
  IKWJsonNode node;
  // True writes the members into the node, false reads them from it.
  EXPECT_TRUE(p.Exchange(node, true));

  IKWFSSearchParam back(0);
  back.SetRecordType(0);
  back.SetSubType(0);
  EXPECT_TRUE(back.Exchange(node, false));
  EXPECT_EQ(Members(back), Members(p));

  // The keys appear in the order of the exchanges.
  CKWString text;
  // The numbers are written in decimal and in full: media 0x0A0B0C0D is 168496141, and the record
  // type 0x12345 is 74565, not cut to 16 bits.
  node.ToString(text);
  std::string json = text.GetString();
  // Each key carries its own member: a round trip alone would not show two
  // members swapped between their keys.
  EXPECT_EQ(json,
            "{\"cuids\":[\"cam-a\",\"cam-b\"],\"media\":168496141,\"tms\":\"2020-06-17T11:15:04.123\","
            "\"tme\":\"2020-06-17T12:15:20.456\",\"mask0\":72623859790382856,\"mask1\":1230066625199609624,"
            "\"mask2\":2387509390608836392,\"rec\":74565,\"stm\":48879,\"sub\":119}");
  size_t at = 0;
  for (const char* key : {"\"cuids\"", "\"media\"", "\"tms\"", "\"tme\"", "\"mask0\"", "\"mask1\"", "\"mask2\"",
                          "\"rec\"", "\"stm\"", "\"sub\""}) {
    size_t pos = json.find(key);
    ASSERT_NE(pos, std::string::npos) << key << " in " << json;
    EXPECT_GE(pos, at) << key << " in " << json;
    at = pos;
  }
}

TEST(SearchParamBase, JsonReadKeepsMembersWhoseKeysAreMissingOrWrong) {
  IKWFSSearchParam p;
  FillAll(p);
  std::string before = Members(p);
  // Values of the wrong kind or out of range are skipped and Exchange still returns true. A stream
  // type of 70000 is ignored here, whereas SetStreamType would cut it to 4464.
  for (const char* text : {"{}", R"({"media":"x","rec":-1,"stm":70000,"cuids":5,"tms":7,"mask0":null})"}) {
    IKWJsonNode node;
    ASSERT_TRUE(node.Parse(text)) << text;
    EXPECT_TRUE(p.Exchange(node, false));
    EXPECT_EQ(Members(p), before) << text;
  }

  IKWJsonNode node;
  ASSERT_TRUE(node.Parse(R"({"media":3,"stm":65535,"cuids":["x","x","w"]})"));
  p.Exchange(node, false);
  EXPECT_EQ(p.GetMediaType(), 3u);
  EXPECT_EQ(p.GetStreamType(), 65535);
  // A valid array replaces the table instead of adding to it, so cam-a and cam-b are gone, and the
  // repeated x counts once.
  EXPECT_EQ(Cuids(p), (std::vector<std::string>{"w", "x"}));
}

}  // namespace
