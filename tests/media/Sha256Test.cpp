// The file digests: taken on a thread of their own, of a whole file or of
// one still being written, against the one-pass digest of the same bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "media/Sha256.h"

namespace fs = std::filesystem;

namespace {

std::string TempPath(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("kwfs-sha256-" + std::to_string(getpid()));
  fs::create_directories(dir);
  return (dir / name).string();
}

// 3 MiB and a few bytes (more than one block, and a partial last one) that
// differ from block to block.
std::string Bytes() {
  std::string b((3u << 20) + 12345, '\0');
  uint32_t x = 12345;
  for (char& c : b) x = x * 1664525u + 1013904223u, c = (char)(x >> 24);
  return b;
}

TEST(Sha256, AJobGivesTheDigestOfTheWholeFile) {
  // The digest of "abc", and of the bytes above by the one-pass reader.
  std::string abc = TempPath("abc");
  std::ofstream(abc) << "abc";
  EXPECT_EQ(kwfs::Sha256File(abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  kwfs::Sha256Job small(abc);
  EXPECT_EQ(small.Get(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  std::string path = TempPath("whole");
  const std::string bytes = Bytes();
  std::ofstream(path, std::ios::binary) << bytes;
  const std::string want = kwfs::Sha256File(path);
  ASSERT_EQ(want.size(), 64u);
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  kwfs::Sha256Job job(fd);
  close(fd);  // the job reads through its own descriptor
  std::string hex, why;
  uint64_t length = 0;
  ASSERT_TRUE(job.Get(hex, length, why)) << why;
  EXPECT_EQ(hex, want);
  EXPECT_EQ(length, bytes.size());

  kwfs::Sha256Job missing(TempPath("missing"));
  EXPECT_FALSE(missing.Get(hex, length, why));
  EXPECT_NE(why, "");
}

TEST(Sha256, AJobFollowsAFileAsItIsWritten) {
  const std::string bytes = Bytes();
  const std::string path = TempPath("growing");
  int out = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(out, 0);
  kwfs::Sha256Job job(out, kwfs::Sha256Job::kGrowing);
  // Written in pieces of every size, from another thread, while the job
  // reads; however they meet, the digest is of the whole file.
  std::thread writer([&] {
    size_t at = 0, piece = 1;
    while (at < bytes.size()) {
      size_t n = std::min(piece, bytes.size() - at);
      ASSERT_EQ(write(out, bytes.data() + at, n), (ssize_t)n);
      at += n, piece = piece * 3 + 7;
    }
  });
  writer.join();
  job.EndAt(bytes.size());
  std::string hex, why;
  uint64_t length = 0;
  ASSERT_TRUE(job.Get(hex, length, why)) << why;
  EXPECT_EQ(hex, kwfs::Sha256File(path));
  EXPECT_EQ(length, bytes.size());

  // A file that ends before the length its writer gives is no digest.
  kwfs::Sha256Job short_one(out, kwfs::Sha256Job::kGrowing);
  short_one.EndAt(bytes.size() + 1);
  EXPECT_FALSE(short_one.Get(hex, length, why));
  EXPECT_NE(why, "");
  // WriterDone takes the length the file has.
  kwfs::Sha256Job done(out, kwfs::Sha256Job::kGrowing);
  done.WriterDone();
  EXPECT_EQ(done.Get(), kwfs::Sha256File(path));
  close(out);

  // A job whose writer never ends is stopped when destroyed, not waited for.
  int again = open(path.c_str(), O_RDONLY);
  ASSERT_GE(again, 0);
  { kwfs::Sha256Job abandoned(again, kwfs::Sha256Job::kGrowing); }
  close(again);
}

}  // namespace
