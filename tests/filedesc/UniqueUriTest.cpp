// How a program gets one URI per file from recording names: what the
// names leave unset, and the fields to set before the descriptors are made.
#include <gtest/gtest.h>

#include <zeravure/zeravure.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

std::string Text(const CKWString& s) { return s.GetString() ? s.GetString() : ""; }

const char* const kNames[] = {"C01S01-20200305T140000Z0600S-T.mp4", "C01S01-20200305T141000Z0600S-T.mp4",
                              "C01S01-20200305T142000Z0600S-A.mp4"};

// A record as a name alone fills it: disk number -1, block and file 0, no
// CUID.
tag_KWFILEAVINFO FromName(const char* name) {
  CKWFSMp4File file;
  EXPECT_TRUE(file.Init(name)) << name;
  tag_KWFILEAVINFO rec = {};
  file.Setup(&rec);
  return rec;
}

TEST(UniqueUri, ANameAloneGivesEveryFileOfAStreamTheSameFileId) {
  std::set<std::string> uris;
  for (const char* name : kNames) {
    tag_KWFILEAVINFO rec = FromName(name);
    CKWFileDesc desc;
    ASSERT_EQ(desc.Setup(&rec), KWFS_OK);
    CKWString uri;
    desc.GetKWFSUri(uri, nullptr);
    uris.insert(Text(uri));
  }
  EXPECT_EQ(uris, std::set<std::string>{"kwfs://localhost/cuid=&file-id=ff_00_0000_00_00_0000"});
}

// The order the headers give: the disk number with the name (Create), then
// the block and file number the program keeps for each file, then the CUID
// of the recorder; then the descriptor, its URI and its file URI.
TEST(UniqueUri, DiskBlockFileAndCuidSetBeforeTheDescriptorGiveOneUriPerFile) {
  //! [unique]
  CKWFileDescList list;
  std::vector<std::string> uris;
  uint16_t file_number = 0;
  for (const char* name : kNames) {
    IRMFileInfo info(name, 1000);
    CKWFSMp4File file;
    ASSERT_TRUE(file.Create(info, 2));  // disk 2
    tag_KWFILEAVINFO rec = {};
    file.Setup(&rec);
    rec.id.IDB = 7;              // the block the file lies in
    rec.id.IDF = ++file_number;  // its number within the block
    strncpy(rec.CUID, "cam-7", KWFS_CUID_SIZE - 1);
    auto* desc = new CKWFileDesc;
    ASSERT_EQ(desc->Setup(&rec, "kwfs://10.0.0.2/rec"), KWFS_OK);
    ASSERT_EQ(list.Add(desc), KWFS_OK);
    CKWString uri;
    desc->GetKWFSUri(uri, "kwfs://10.0.0.2/");
    uris.push_back(Text(uri));
  }
  //! [unique]
  EXPECT_EQ(uris, (std::vector<std::string>{"kwfs://10.0.0.2/cuid=cam-7&file-id=02_00_0007_00_00_0001",
                                            "kwfs://10.0.0.2/cuid=cam-7&file-id=02_00_0007_00_00_0002",
                                            "kwfs://10.0.0.2/cuid=cam-7&file-id=02_00_0007_00_00_0003"}));
  // Each reads back, and each file URI finds its own descriptor.
  for (const std::string& u : uris) {
    CKWUrl url(u.c_str());
    tag_KWFILEAVID id = {};
    CKWString cuid;
    ASSERT_EQ(CKWFileDesc::GetKWFSFileID(url, id), KWFS_OK) << u;
    ASSERT_EQ(CKWFileDesc::GetCUID(url, cuid), KWFS_OK) << u;
    EXPECT_EQ(Text(cuid), "cam-7");
    EXPECT_EQ(id.IDD, 2);
  }
  for (CKWFileDesc* d = list.GetHead(); d; d = list.GetNext(d)) EXPECT_EQ(list.Find(d->GetUri()), d) << d->GetUri();
  EXPECT_STREQ(list.GetHead()->GetUri(),
               "kwfs://10.0.0.2/rec&filename=02_00_0007_00_00_0001-20200305T140000Z-20200305T141000Z");
}

}  // namespace
