// The JSON form of the recorded file record.
#include <zeravure/KWFileDesc.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "support/SampleRecords.h"

namespace {

std::string Text(const IKWJsonNode& node) {
  CKWString s;
  node.ToString(s);
  return s.GetString() ? s.GetString() : "";
}

// The shared sample, its stop milliseconds below 100 so that their zeros
// are written.
tag_KWFILEAVINFO Sample() {
  tag_KWFILEAVINFO info = sample::RecordedFile();
  info.MSStop = 7;
  return info;
}

const char kSampleJson[] =
    "{\"v\":7,\"a\":9,\"w\":1920,\"h\":1080,\"f\":8000,\"len\":4096,\"type\":2,\"flag\":\"01002000\","
    "\"tms\":\"2024-01-31T23:59:58.250\",\"tme\":\"2024-02-01T00:10:00.007\",\"cuid\":\"ab12\"}";

TEST(FileDescExchange, WritesEveryKeyInOrderAndNeverTheId) {
  tag_KWFILEAVINFO info = Sample();
  IKWJsonNode node;
  EXPECT_TRUE(CKWFileDesc::Exchange(info, node, true));
  EXPECT_EQ(Text(node), kSampleJson);
}

TEST(FileDescExchange, ReadingWhatWasWrittenGivesTheRecordBack) {
  tag_KWFILEAVINFO info = Sample();
  IKWJsonNode node;
  ASSERT_TRUE(node.Parse(kSampleJson));
  tag_KWFILEAVINFO back;
  std::memset(&back, 0x5a, sizeof back);
  EXPECT_TRUE(CKWFileDesc::Exchange(back, node, false));
  // Without "id" in the node the file id stays; the reserved bytes are never touched.
  for (uint8_t b : back.Reserved) EXPECT_EQ(b, 0x5a);
  EXPECT_EQ(KWFSFileIDToNumber(back.id), 0x5a5a5a5a5a5a5a5aull);
  back.id = info.id;
  std::memset(back.Reserved, 0, sizeof back.Reserved);
  // Up to the end of the CUID: the record's tail padding is nobody's.
  EXPECT_EQ(std::memcmp(&back, &info, offsetof(tag_KWFILEAVINFO, CUID) + sizeof info.CUID), 0);
}

TEST(FileDescExchange, IdIsReadInBothDirections) {
  // 8 bytes in memory order: IDF 0x0201, IDS 3, IDC 4, IDB 0x0605, IDP 7, IDD 8.
  const char json[] = "{\"id\":\"0102030405060708\"}";
  for (bool save : {false, true}) {
    tag_KWFILEAVINFO info = Sample();
    IKWJsonNode node;
    ASSERT_TRUE(node.Parse(json));
    CKWFileDesc::Exchange(info, node, save);
    EXPECT_EQ(KWFSFileIDToNumber(info.id), 0x0807060504030201ull) << save;
    if (save) {
      // The node keeps its own id and gets the rest of the record after it.
      EXPECT_EQ(Text(node), std::string("{\"id\":\"0102030405060708\",") + (kSampleJson + 1));
    }
  }
}

TEST(FileDescExchange, CuidIsCutToNineteenCharactersOnReading) {
  tag_KWFILEAVINFO info = Sample();
  std::memset(info.CUID, 'x', sizeof info.CUID);
  IKWJsonNode node;
  ASSERT_TRUE(node.Parse("{\"cuid\":\"0123456789abcdefghijklmno\"}"));
  CKWFileDesc::Exchange(info, node, false);
  EXPECT_EQ(std::string(info.CUID, sizeof info.CUID), std::string("0123456789abcdefghi") + '\0');

  ASSERT_TRUE(node.Parse("{\"cuid\":\"ab\"}"));
  CKWFileDesc::Exchange(info, node, false);
  EXPECT_EQ(std::string(info.CUID, sizeof info.CUID), std::string("ab") + std::string(18, '\0'));
}

TEST(FileDescExchange, CuidWithoutZeroByteIsWrittenAsItsTwentyBytes) {
  // The bytes after the CUID (the record's tail and what follows it) are not
  // zero, so a reader that looks past the field's 20 bytes writes them too.
  struct {
    tag_KWFILEAVINFO info;
    char after[8];
  } room;
  std::memset(&room, 'R', sizeof room);
  room.after[sizeof room.after - 1] = '\0';
  const tag_KWFILEAVINFO sample = Sample();
  std::memcpy(&room.info, &sample, offsetof(tag_KWFILEAVINFO, CUID));
  tag_KWFILEAVINFO& info = room.info;
  std::memcpy(info.CUID, "0123456789abcdefghij", sizeof info.CUID);  // no terminator
  IKWJsonNode node;
  CKWFileDesc::Exchange(info, node, true);
  const std::string text = Text(node);
  EXPECT_NE(text.find("\"cuid\":\"0123456789abcdefghij\"}"), std::string::npos) << text;
}

TEST(FileDescExchange, AbsentOrWrongKindKeysLeaveTheirFields) {
  const char* nodes[] = {
      "{}",
      "{\"cuid\":null,\"tms\":5,\"tme\":null,\"v\":\"x\",\"len\":-1,\"flag\":\"0100\",\"w\":70000}",
  };
  for (const char* json : nodes) {
    const tag_KWFILEAVINFO before = Sample();
    tag_KWFILEAVINFO info = before;
    IKWJsonNode node;
    ASSERT_TRUE(node.Parse(json)) << json;
    EXPECT_TRUE(CKWFileDesc::Exchange(info, node, false));
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0) << json;
  }
}

TEST(FileDescExchange, StopTimeWithoutStartTimeSetsOnlyTheStop) {
  tag_KWFILEAVINFO info = Sample();
  IKWJsonNode node;
  ASSERT_TRUE(node.Parse("{\"tme\":\"2021-01-02T03:04:05.678\"}"));
  CKWFileDesc::Exchange(info, node, false);
  EXPECT_EQ(info.TimeStart, Sample().TimeStart);
  EXPECT_EQ(info.MSStart, Sample().MSStart);
  EXPECT_EQ(info.TimeStop, KWMakePKTime(2021, 1, 2, 3, 4, 5));
  EXPECT_EQ(info.MSStop, 678);
}

}  // namespace
