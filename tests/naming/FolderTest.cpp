// Folder chains, path tests, free space and SATA device dispatch.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <zeravure/zeravure.h>

#include "platform/Platform.h"
#include "support/TempDir.h"
#include "support/VirtualSlot.h"

namespace fs = std::filesystem;

namespace {

// Joined by hand into the relative paths below, so those cases hold whichever separator the
// platform uses.
constexpr char kSep = kwplat::kSeparator;

// False for a missing path as well as for a file, so a true result proves both that the path
// exists and that it is a folder.
bool IsDir(const std::string& p) { return fs::is_directory(fs::path(p)); }

// The temporary stream closes at the end of the statement, so the one-byte file is complete when
// the caller goes on. Parent folders are not made, and a failed open goes unreported.
void Touch(const std::string& p) { std::ofstream(p) << "x"; }

TEST(CreateFolder, MakesEveryLevelThatEndsInASeparator) {
  TempDir tmp;
  ASSERT_EQ(KWFSCreateFolder((tmp / "a/b/c/").c_str()), 0);
  EXPECT_TRUE(IsDir(tmp / "a/b/c"));
}

// The chain ends at the last separator: a and b are made, file.mp4 is not. A caller can therefore
// pass the full path of a file it is about to write.
TEST(CreateFolder, LeavesTheLastNameAlone) {
  TempDir tmp;
  ASSERT_EQ(KWFSCreateFolder((tmp / "a/b/file.mp4").c_str()), 0);
  EXPECT_TRUE(IsDir(tmp / "a/b"));
  EXPECT_FALSE(fs::exists(fs::path(tmp / "a/b/file.mp4")));
}

TEST(CreateFolder, SkipsLeadingBlanksAndExistingLevels) {
  TempDir tmp;
  ASSERT_EQ(KWFSCreateFolder((tmp / "x/").c_str()), 0);
  // If the blanks counted as part of the path, it would be relative and y would not turn up below
  // the temporary folder.
  ASSERT_EQ(KWFSCreateFolder(("  \t" + (tmp / "x/y/")).c_str()), 0);
  EXPECT_TRUE(IsDir(tmp / "x/y"));
}

TEST(CreateFolder, PathsWithoutAFurtherSeparatorCreateNothing) {
  // Relative paths: the first separator ends the root, which is never made.
  TempDir tmp;
  // The working directory belongs to the whole process, so it is saved here and put back at the
  // end. The checks between are EXPECTs because a failing ASSERT would return before the restore.
  const std::string cwd = fs::current_path().string();
  fs::current_path(tmp.str());
  EXPECT_EQ(KWFSCreateFolder("rootonly"), 0);
  EXPECT_EQ(KWFSCreateFolder((std::string("root") + kSep).c_str()), 0);
  EXPECT_EQ(KWFSCreateFolder((std::string("root") + kSep + "name").c_str()), 0);
  EXPECT_FALSE(fs::exists("rootonly"));
  EXPECT_FALSE(fs::exists("root"));
  EXPECT_EQ(KWFSCreateFolder((std::string("r") + kSep + "made" + kSep).c_str()), KWFS_ERR_MKDIR)
      << "the root 'r' is not created, so the level below it cannot be";
  fs::current_path(cwd);
}

// An existing level is not asked what kind it is, so a result of 0 does not prove that the path is
// a folder.
TEST(CreateFolder, PrefixThatIsAFileCountsAsExisting) {
  TempDir tmp;
  Touch(tmp / "file");
  EXPECT_EQ(KWFSCreateFolder((tmp / "file/").c_str()), 0);
  EXPECT_TRUE(fs::is_regular_file(fs::path(tmp / "file")));
}

TEST(CreateFolder, FailingLevelGivesMkdirErrorAndKeepsEarlierLevels) {
  TempDir tmp;
  Touch(tmp / "file");
  // made/ is created, made/../file/ exists (as a file), made/../file/x/ fails.
  EXPECT_EQ(KWFSCreateFolder((tmp / "made/../file/x/y/").c_str()), KWFS_ERR_MKDIR);
  // A failure undoes nothing: levels made before the failing one stay on disk.
  EXPECT_TRUE(IsDir(tmp / "made"));
  EXPECT_TRUE(fs::is_regular_file(fs::path(tmp / "file")));
}

TEST(CreateFolder, EmptyPathsAreRefused) {
  EXPECT_EQ(KWFSCreateFolder(nullptr), KWFS_ERR_PARAM);
  EXPECT_EQ(KWFSCreateFolder(""), KWFS_ERR_PARAM);
  EXPECT_EQ(KWFSCreateFolder(" \t\r\n"), KWFS_ERR_PARAM);
}

TEST(CreateFolder, VeryLongChainIsWalkedOnce) {
  TempDir tmp;
  std::string rel;
  // Builds d0/ to d39/, 10 x 3 + 30 x 4 = 150 characters in 40 nested levels, each of which needs
  // the one before it.
  for (int i = 0; i < 40; ++i) rel += "d" + std::to_string(i) + "/";
  ASSERT_EQ(KWFSCreateFolder((tmp / rel).c_str()), 0);
  EXPECT_TRUE(IsDir(tmp / rel));
}

TEST(FolderIsExist, FilesFoldersAndBlanks) {
  TempDir tmp;
  Touch(tmp / "f");
  EXPECT_TRUE(KWFSFolderIsExist(tmp.str().c_str()));
  EXPECT_TRUE(KWFSFolderIsExist((tmp / "f").c_str()));
  EXPECT_FALSE(KWFSFolderIsExist((tmp / "missing").c_str()));
  // The path is tested as given: a final separator after a file names nothing,
  // though a folder chain takes such a level as existing.
  EXPECT_FALSE(KWFSFolderIsExist((tmp / "f/").c_str()));
  EXPECT_TRUE(KWFSFolderIsExist((tmp / "f").c_str()));
  // Leading blanks are part of the tested path.
  EXPECT_FALSE(KWFSFolderIsExist(("  " + (tmp / "f")).c_str()));
  EXPECT_FALSE(KWFSFolderIsExist(nullptr));
  EXPECT_FALSE(KWFSFolderIsExist("   "));
}

TEST(FolderIsExist, LeadingBlanksNameARelativePath) {
  TempDir tmp;
  const std::string cwd = fs::current_path().string();
  fs::current_path(tmp.str());
  Touch("  spaced");
  EXPECT_TRUE(KWFSFolderIsExist("  spaced"));
  EXPECT_FALSE(KWFSFolderIsExist("spaced"));
  fs::current_path(cwd);
}

class CheckDiskFull : public ::testing::Test {
 protected:
  // The override lives outside the fixture and would outlast the test, so it is switched off here;
  // TearDown runs even after a failed assertion.
  void TearDown() override { kwplat::SetFreeBytesOverride(false, 0); }
};

// 300 x 1024 x 1024 = 314572800. Exactly that much still counts as room, and one byte less is
// full. The value ~0 would be -1 in a signed comparison and wrongly count as full.
TEST_F(CheckDiskFull, ThresholdIsExactly300MiB) {
  TempDir tmp;
  const std::string path = tmp / "rec/file.mp4";
  struct {
    uint64_t free;
    int32_t rc;
  } cases[] = {
      {314572800ull, 0}, {314572800ull - 1, KWFS_ERR_DISKFULL}, {0, KWFS_ERR_DISKFULL},
      {~0ull, 0},        {314572800ull + 1048575, 0},
  };
  for (const auto& c : cases) {
    kwplat::SetFreeBytesOverride(true, c.free);
    EXPECT_EQ(KWFSCheckDiskFull(path.c_str()), c.rc) << c.free;
  }
}

// No override is set, so the real volume is asked: the test needs at least 300 MiB free where the
// temporary folder lies. The folders named need not exist, and leading blanks are skipped.
TEST_F(CheckDiskFull, RealVolumeWithRoomIsNotFull) {
  TempDir tmp;
  EXPECT_EQ(KWFSCheckDiskFull((tmp / "not/yet/made/").c_str()), 0);
  EXPECT_EQ(KWFSCheckDiskFull(("  " + tmp.str()).c_str()), 0);
}

TEST_F(CheckDiskFull, PathsWithoutASeparatorAreRefused) {
  // With no free bytes, a path that got as far as the space test would give KWFS_ERR_DISKFULL;
  // KWFS_ERR_PARAM shows that it was refused earlier.
  kwplat::SetFreeBytesOverride(true, 0);
  EXPECT_EQ(KWFSCheckDiskFull("C:"), KWFS_ERR_PARAM);
  EXPECT_EQ(KWFSCheckDiskFull("  "), KWFS_ERR_PARAM);
  EXPECT_EQ(KWFSCheckDiskFull(nullptr), KWFS_ERR_PARAM);
}

// Records what the dispatch functions hand on. Close and the destructor each append a digit to an
// int owned by the test, which can still be read once the device is gone.
class FakeDevice : public IKWSATADevice {
 public:
  // The space needs 33 bits, so a cut to 32 bits anywhere on the way would show.
  explicit FakeDevice(int* log) : log_(log) { m_space = 0x123456789ull; }
  ~FakeDevice() override { *log_ = *log_ * 10 + 2; }
  int32_t Reserved() override { return -99; }
  int32_t Close() override {
    *log_ = *log_ * 10 + 1;
    return 0;
  }
  int32_t Read(uint64_t offset, void* buffer, uint32_t size) override {
    last_offset = offset;
    last_buffer = buffer;
    // An odd result on purpose: 8 bytes give 1008, which a wrapper returning the size or 0 could
    // not produce.
    return static_cast<int32_t>(size) + 1000;
  }
  int32_t Write(uint64_t offset, const void* buffer, uint32_t size) override {
    last_offset = offset;
    last_buffer = buffer;
    return -static_cast<int32_t>(size);
  }
  uint64_t last_offset = 0;
  const void* last_buffer = nullptr;

 private:
  int* log_;
};

// The virtual table pointer comes first and m_space right after it, at byte 8 in a 64-bit build. A
// member added in front would move it for code built against the earlier layout.
TEST(SataDevice, SpaceIsTheFirstDataMember) {
  int log = 0;
  FakeDevice dev(&log);
  const auto* base = reinterpret_cast<const unsigned char*>(static_cast<IKWSATADevice*>(&dev));
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&dev.m_space) - base, static_cast<long>(sizeof(void*)));
}

#if defined(ZERAVURE_TEST_VIRTUAL_SLOTS)
// Declaration order fixes these entries. Adding or moving a virtual method would make callers
// built earlier reach the wrong one.
TEST(SataDevice, VirtualSlotsInOrder) {
  // The destructor takes the first two entries.
  EXPECT_EQ(VirtualSlot(&IKWSATADevice::Reserved), 2);
  EXPECT_EQ(VirtualSlot(&IKWSATADevice::Close), 3);
  EXPECT_EQ(VirtualSlot(&IKWSATADevice::Read), 4);
  EXPECT_EQ(VirtualSlot(&IKWSATADevice::Write), 5);
}
#endif

TEST(SataDevice, CallsPassStraightThrough) {
  int log = 0;
  // On the heap because KWSATADelete destroys it; dev must not be used after that call.
  auto* dev = new FakeDevice(&log);
  uint64_t space = 0;
  char buf[8];
  EXPECT_EQ(KWSATAGetSpace(dev, &space), 0);
  EXPECT_EQ(space, 0x123456789ull);
  EXPECT_EQ(KWSATARead(dev, 77, buf, 8), 1008);
  EXPECT_EQ(dev->last_offset, 77u);
  EXPECT_EQ(dev->last_buffer, buf);
  EXPECT_EQ(KWSATAWrite(dev, 5, buf, 3), -3);
  EXPECT_EQ(dev->last_offset, 5u);
  EXPECT_EQ(KWSATADelete(dev), 0);
  // Close turns 0 into 1, then the destructor makes 1 x 10 + 2 = 12. The reverse order would give
  // 21, and a missing Close 2.
  EXPECT_EQ(log, 12) << "Close first, then the destructor";
}

TEST(SataDevice, NullDevicesAndCreation) {
  // A marker value: a refused call must leave the output as it was.
  uint64_t space = 7;
  char buf[4];
  IKWSATADevice* out = nullptr;
  EXPECT_EQ(KWSATACreate("\\\\.\\PhysicalDrive0", &out), KWFS_ERR_UNSUPPORT);
  EXPECT_EQ(KWSATACreate(nullptr, nullptr), KWFS_ERR_UNSUPPORT);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(KWSATADelete(nullptr), KWFS_ERR_HANDLE);
  EXPECT_EQ(KWSATAGetSpace(nullptr, &space), KWFS_ERR_HANDLE);
  EXPECT_EQ(space, 7u);
  EXPECT_EQ(KWSATARead(nullptr, 0, buf, 4), KWFS_ERR_HANDLE);
  EXPECT_EQ(KWSATAWrite(nullptr, 0, buf, 4), KWFS_ERR_HANDLE);
}

}  // namespace
