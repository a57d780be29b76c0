// The file id's number, bytes and text.
#include <zeravure/KWFileRecords.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The parameters follow the order of the text form, disk first and file last. The record starts
// uninitialized, so every field has to be assigned here.
tag_KWFILEAVID MakeID(uint8_t idd, uint8_t idp, uint16_t idb, uint8_t idc, uint8_t ids, uint16_t idf) {
  tag_KWFILEAVID id;
  id.IDD = idd;
  id.IDP = idp;
  id.IDB = idb;
  id.IDC = idc;
  id.IDS = ids;
  id.IDF = idf;
  return id;
}

// Compares field by field, without relying on the record's layout.
bool SameID(const tag_KWFILEAVID& a, const tag_KWFILEAVID& b) {
  return a.IDD == b.IDD && a.IDP == b.IDP && a.IDB == b.IDB && a.IDC == b.IDC && a.IDS == b.IDS && a.IDF == b.IDF;
}

TEST(FileID, NumberPutsDiskOnTopAndFileAtTheBottom) {
  // The eight bytes differ, so two swapped fields or a wrong shift would change the number.
  const tag_KWFILEAVID id = MakeID(1, 2, 0x0304, 5, 6, 0x0708);
  const uint64_t n = KWFSFileIDToNumber(id);
  EXPECT_EQ(n, 0x0102030405060708ull);
  // The record's bytes are the number's bytes in memory order.
  uint64_t bytes;
  // On a little-endian machine the lowest byte comes first, so this equality holds when IDF is at
  // the start of the record and IDD at its end.
  std::memcpy(&bytes, &id, sizeof bytes);
  EXPECT_EQ(bytes, n);
  EXPECT_TRUE(SameID(KWFSFileIDFromNumber(n), id));
  // With all bits set, a field that was cut or extended by its sign would show.
  EXPECT_TRUE(SameID(KWFSFileIDFromNumber(~0ull), MakeID(0xff, 0xff, 0xffff, 0xff, 0xff, 0xffff)));
}

TEST(FileID, TextIsZeroPaddedLowerCaseHexFromDiskToFile) {
  const struct {
    tag_KWFILEAVID id;
    const char* text;
  } cases[] = {
      {MakeID(1, 2, 0x0304, 5, 6, 0x0708), "01_02_0304_05_06_0708"},
      {MakeID(0, 0, 0, 0, 0, 0), "00_00_0000_00_00_0000"},
      {MakeID(0xab, 0xcd, 0xef01, 0x0a, 0xff, 0xbeef), "ab_cd_ef01_0a_ff_beef"},
  };
  for (const auto& c : cases) {
    char text[KWFS_FILEID_TEXT_SIZE];
    // The length is 16 hex digits and 5 underscores, without the terminating zero.
    EXPECT_EQ(KWFSFileIDFormat(c.id, text, sizeof text), 21);
    EXPECT_STREQ(text, c.text);
    // The text already there shows that the id is appended and replaces nothing.
    CKWString s("x=");
    KWFSFileIDAppend(s, c.id);
    EXPECT_EQ(std::string(s.GetString()), std::string("x=") + c.text);
    tag_KWFILEAVID back = MakeID(9, 9, 9, 9, 9, 9);
    ASSERT_TRUE(KWFSFileIDParse(text, back)) << c.text;
    EXPECT_TRUE(SameID(back, c.id)) << c.text;
  }
}

TEST(FileID, FormatIntoSmallRoomIsCutAndTerminated) {
  char room[6];
  std::memset(room, '#', sizeof room);
  // As with snprintf, the result is the full length of 21 though just five characters and the
  // terminator fit. A caller detects a cut by comparing the result with the size of the buffer.
  EXPECT_EQ(KWFSFileIDFormat(MakeID(1, 2, 0x0304, 5, 6, 0x0708), room, sizeof room), 21);
  EXPECT_STREQ(room, "01_02");
}

TEST(FileID, ParseReadsUpToEachFieldsDigitsInEitherCase) {
  const struct {
    const char* what;
    const char* text;
    tag_KWFILEAVID id;
    // Number of characters read. "1_2_3_4_5_6" takes 11, and the last row takes 21: the sixth
    // number stops after its four digits, leaving "9&x" to the caller.
    size_t used;
  } cases[] = {
      {"mixed case", "0a_0B_00ff_01_00_0010", MakeID(10, 11, 255, 1, 0, 16), 21},
      {"fewer digits", "1_2_3_4_5_6", MakeID(1, 2, 3, 4, 5, 6), 11},
      {"text after the sixth number", "01_02_0304_05_06_07089&x", MakeID(1, 2, 0x0304, 5, 6, 0x0708), 21},
  };
  for (const auto& c : cases) {
    tag_KWFILEAVID id = MakeID(0, 0, 0, 0, 0, 0);
    const char* end = nullptr;
    ASSERT_TRUE(KWFSFileIDParse(c.text, id, &end)) << c.what;
    EXPECT_TRUE(SameID(id, c.id)) << c.what;
    EXPECT_EQ(end, c.text + c.used) << c.what;
  }
}

TEST(FileID, ParseRefusesFewerThanSixNumbersAndLeavesTheRecord) {
  const char* bad[] = {
      "",                        // nothing
      "01_02_0304_05_06",        // five numbers
      "01_02_0304_05_06_",       // sixth missing
      "011_02_0304_05_06_0708",  // a third digit where "_" belongs
      "01_02_03045_05_06_0708",  // a fifth digit in the block
      " 01_02_0304_05_06_0708",  // leading blank
      "01_-2_0304_05_06_0708",   // sign
      "0x_02_0304_05_06_0708",   // not a digit
      "01-02-0304-05-06-0708",   // wrong separator
  };
  // An extra digit is refused in the earlier numbers, because "_" must follow them, but accepted
  // after the sixth, where nothing is required to follow.
  for (const char* text : bad) {
    tag_KWFILEAVID id = MakeID(7, 7, 7, 7, 7, 7);
    // The end pointer starts at a known text, so a parser that moved it before failing would be
    // caught by the pointer comparison.
    const char* end = "unchanged";
    const char* before = end;
    EXPECT_FALSE(KWFSFileIDParse(text, id, &end)) << text;
    EXPECT_TRUE(SameID(id, MakeID(7, 7, 7, 7, 7, 7))) << text;
    EXPECT_EQ(end, before) << text;
  }
  tag_KWFILEAVID id = MakeID(7, 7, 7, 7, 7, 7);
  // Null text is refused like malformed text, and the end pointer may be left out.
  EXPECT_FALSE(KWFSFileIDParse(nullptr, id));
}

}  // namespace
