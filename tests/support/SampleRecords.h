// The sample recorded file that the descriptor tests and the tests of its
// JSON form share: every field a descriptor or the JSON form reads holds a
// value of its own, and its times cross a day and a month.
#pragma once

#include <cstring>

#include <zeravure/zeravure.h>

namespace sample {

// IDD 1, IDP 0, IDB 0x0012, IDC 3, IDS 0, IDF 0x0100.
inline tag_KWFILEAVID FileId() {
  tag_KWFILEAVID id{};
  id.IDD = 1;
  id.IDB = 0x0012;
  id.IDC = 3;
  id.IDF = 0x0100;
  return id;
}

// 2024-01-31 23:59:58.250 to 2024-02-01 00:10:00.750, video codec 7, audio
// codec 9 at 8000 Hz, 1920 x 1080, 4096 bytes, type 2, flag 1, locked, CUID
// ab12; every other byte zero.
inline tag_KWFILEAVINFO RecordedFile() {
  tag_KWFILEAVINFO info;
  std::memset(&info, 0, sizeof info);
  info.id = FileId();
  info.CodecV = 7;
  info.CodecA = 9;
  info.Width = 1920;
  info.Height = 1080;
  info.Freq = 8000;
  info.TimeStart = KWMakePKTime(2024, 1, 31, 23, 59, 58);
  info.MSStart = 250;
  info.TimeStop = KWMakePKTime(2024, 2, 1, 0, 10, 0);
  info.MSStop = 750;
  info.Length = 4096;
  info.Type = 2;
  info.Flag = 0x0001;
  info.Flag2 = KWFS_FLAG2_LOCK;
  std::strcpy(info.CUID, "ab12");
  return info;
}

}  // namespace sample
