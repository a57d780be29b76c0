// Picture files: JPEG frames as they are, raw frames as BMP files byte by
// byte, and the refusals that create no file.
#include <gtest/gtest.h>

#include <zeravure/zeravure.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A packet of `codec` holding `data` (its data length is the data's size).
CPacket* Packet(uint8_t codec, const Bytes& data, uint16_t w = 0, uint16_t h = 0) {
  CPacket* p = CPacket::Acquire(static_cast<uint32_t>(CPacket::kHeaderSize + data.size()), 0);
  if (!data.empty()) std::memcpy(p->FrameGetData(), data.data(), data.size());
  p->FrameSetCodec(codec);
  p->FrameSetLength(static_cast<uint32_t>(data.size()));
  p->FrameSetWidth(w);
  p->FrameSetHeight(h);
  return p;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

void PutLE32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The 54 header bytes of a w x h BMP file of `size` bytes, written out field
// by field.
Bytes BmpHeader(uint32_t w, uint32_t h, uint32_t size) {
  Bytes b = {'B', 'M'};
  PutLE32(b, size);
  PutLE32(b, 0);
  PutLE32(b, 54);
  PutLE32(b, 40);
  PutLE32(b, w);
  PutLE32(b, h);
  b.insert(b.end(), {1, 0, 24, 0});
  b.resize(54, 0);
  return b;
}

// Pixel bytes numbered from 1, row after row from the top.
Bytes Pixels(int w, int h) {
  Bytes b;
  for (int i = 0; i < w * 3 * h; ++i) b.push_back(static_cast<uint8_t>(i + 1));
  return b;
}

class PictureTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(PictureTest, JpegIsWrittenUnchanged) {
  const Bytes jpeg = {0xff, 0xd8, 0x00, 0x11, 0x7f, 0xff, 0xd9};
  CPacket* p = Packet(3, jpeg);
  const std::string path = dir_ / "a.jpg";
  EXPECT_EQ(KWFSPictureSave(path.c_str(), p), 0);
  EXPECT_EQ(ReadFile(path), jpeg);
  p->Release();
}

TEST_F(PictureTest, RawPicturesBecomeBmpFiles) {
  struct Case {
    const char* name;
    uint16_t w, h;
    Bytes rows;  // the pixel rows as the file holds them, bottom row first
  };
  const Bytes p42 = Pixels(4, 2), p51 = Pixels(5, 1);
  const Case cases[] = {
      {"4 x 2: rows of 12 bytes, bottom first", 4, 2,
       [&] {
         Bytes r(p42.begin() + 12, p42.end());
         r.insert(r.end(), p42.begin(), p42.begin() + 12);
         return r;
       }()},
      {"5 x 1: 15 bytes and 1 of padding", 5, 1,
       [&] {
         Bytes r = p51;
         r.push_back(0);
         return r;
       }()},
      {"height 0: the headers only", 7, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPacket* p = Packet(35, Pixels(c.w, c.h), c.w, c.h);
    const std::string path = dir_ / "p.bmp";
    ASSERT_EQ(KWFSPictureSave(path.c_str(), p), 0);
    Bytes expected = BmpHeader(c.w, c.h, static_cast<uint32_t>(54 + c.rows.size()));
    expected.insert(expected.end(), c.rows.begin(), c.rows.end());
    EXPECT_EQ(ReadFile(path), expected);
    p->Release();
  }
  EXPECT_EQ(ReadFile(dir_ / "p.bmp").size(), 54u);
}

TEST_F(PictureTest, RawFrameLongerThanItsPixelsWritesOnlyThePixels) {
  Bytes data = Pixels(1, 1);
  data.push_back(0xee);
  CPacket* p = Packet(35, data, 1, 1);
  const std::string path = dir_ / "x.bmp";
  ASSERT_EQ(KWFSPictureSave(path.c_str(), p), 0);
  Bytes expected = BmpHeader(1, 1, 58);
  expected.insert(expected.end(), {1, 2, 3, 0});
  EXPECT_EQ(ReadFile(path), expected);
  p->Release();
}

TEST_F(PictureTest, RefusalsCreateNoFile) {
  struct Case {
    const char* name;
    CPacket* packet;
    int rc;
  };
  CPacket* short_frame = Packet(35, Pixels(4, 2), 4, 3);  // 24 bytes for 36
  // A header that claims more data than the packet holds.
  CPacket* lying = Packet(35, Pixels(2, 2), 2, 2);
  lying->FrameSetLength(1000);
  lying->FrameSetHeight(100);
  const Case cases[] = {
      {"codec 1", Packet(1, {1, 2, 3}), -10},
      {"codec 0", Packet(0, {}), -10},
      {"raw frame shorter than its pixels", short_frame, -4},
      {"length beyond the packet", lying, -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ / "none.bmp";
    EXPECT_EQ(KWFSPictureSave(path.c_str(), c.packet), c.rc);
    EXPECT_FALSE(Exists(path));
    c.packet->Release();
  }
  CPacket* ok = Packet(3, {1});
  EXPECT_EQ(KWFSPictureSave(nullptr, ok), -4);
  EXPECT_EQ(KWFSPictureSave((dir_ / "n.jpg").c_str(), nullptr), -4);
  EXPECT_FALSE(Exists(dir_ / "n.jpg"));
  EXPECT_EQ(KWFSPictureSave((dir_ / "no/such/folder.jpg").c_str(), ok), -1);
  ok->Release();
}

#if !defined(_WIN32)
TEST_F(PictureTest, WriteFailureIsReported) {
  // /dev/full takes the open and refuses every byte.
  if (!Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  CPacket* p = Packet(35, Pixels(4, 2), 4, 2);
  EXPECT_EQ(KWFSPictureSave("/dev/full", p), -1);
  p->Release();
}
#endif

TEST(Picture, LoadIsNotOffered) {
  CPacket* out = nullptr;
  EXPECT_EQ(KWFSPictureLoad(nullptr, nullptr), -10);
  EXPECT_EQ(KWFSPictureLoad("x.bmp", &out), -10);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
