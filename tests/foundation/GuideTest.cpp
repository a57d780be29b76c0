// The typical recording search of the API reference's main page, run as
// it is shown there (the page quotes the part between the snippet marks).
#include <gtest/gtest.h>

#include <zeravure/zeravure.h>

#include <string>
#include <vector>

namespace {

std::string Text(const CKWString& s) { return s.GetString() ? s.GetString() : ""; }

TEST(Guide, TheRecordingSearchOfTheMainPage) {
  // What a search engine hands back: one record per recording found.
  const char* found[] = {"C01S01-20200305T140000Z0600S-T.mp4", "C01S01-20200305T141000Z0600S-T.mp4",
                         "C01S01-20200305T143000Z0300S-A.mp4"};
  std::vector<tag_KWFILEAVINFO> records(3);
  for (size_t i = 0; i < records.size(); ++i) {
    CKWFSMp4File name;
    ASSERT_TRUE(name.Init(found[i]));
    name.Setup(&records[i]);
  }

  //! [search]
  // 1. The search: channel 0 (C01), 14:00 to 15:00 on 2020-03-05.
  PKTIME from_t = KWMakePKTime(2020, 3, 5, 14, 0, 0), to_t = KWMakePKTime(2020, 3, 5, 15, 0, 0);
  CKWTime from(&from_t), to(&to_t);
  IFSSearchParam param;  // a recording search
  param.SetChannelMask(0, 0x1);
  param.SetTimeS(&from);
  param.SetTimeE(&to);
  tag_KWFILEAVSEARCH search = {};
  param.GetParameter(&search);  // what the search engine is given

  // 2. The engine's records into a typed list (earliest start first); the
  //    list keeps pointers, the records stay the caller's.
  IKWFileAVList files;
  for (tag_KWFILEAVINFO& rec : records) files.Add(&rec);

  // 3. Descriptors under a base URI, one per record.
  CKWFileDescList descs;
  descs.Add(&files, "kwfs://localhost/disk1");

  // 4. The recorded time, merged into disjoint spans.
  CKWTimeRangeList spans;
  descs.GetTimeRange(&spans);

  // 5. The path name of each recording.
  for (CKWListNode* n = files.m_pHead; n != nullptr; n = n->pNext) {
    CKWString path;
    CKWFSMp4File::BuildMp4AVFileName(path, static_cast<tag_KWFILEAVINFO*>(n->pData), true);
    // path: "/video/20200305/14/C01S01-20200305T140000Z0600S-T.mp4", ...
  }
  //! [search]

  EXPECT_EQ(search.mask[0], 0x1u);
  EXPECT_EQ(search.start, from_t);
  EXPECT_EQ(search.stop, to_t);
  EXPECT_EQ(descs.GetCount(), 3u);
  CKWString text;
  spans.ToString(text);
  // 14:00 to 14:20 and 14:30 to 14:35.
  EXPECT_EQ(Text(text),
            "tms = 2020-03-05 14:00:00.000 tme = 2020-03-05 14:35:00.000\n"
            "start = 2020-03-05 14:00:00.000 range = 1200000\n"
            "start = 2020-03-05 14:30:00.000 range = 300000\n");
  CKWString path;
  CKWFSMp4File::BuildMp4AVFileName(path, static_cast<tag_KWFILEAVINFO*>(files.m_pHead->pData), true);
  EXPECT_EQ(Text(path), "/video/20200305/14/C01S01-20200305T140000Z0600S-T.mp4");
}

}  // namespace
