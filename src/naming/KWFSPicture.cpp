// Picture files: JPEG frames as they are, raw 24-bit frames as BMP files.
#include <zeravure/KWFSPicture.h>
#include <zeravure/KWResult.h>

#include "platform/Platform.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr uint8_t kCodecJpeg = 3;
constexpr uint8_t kCodecRaw24 = 35;
constexpr uint32_t kBmpHeaderSize = 54;  // 14-byte file header + 40-byte information header

void PutLE16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLE32(uint8_t* p, uint32_t v) {
  PutLE16(p, v);
  PutLE16(p + 2, v >> 16);
}

struct BmpLayout {
  uint64_t pixel_row;  // 3 x width
  uint64_t row;        // pixel_row padded to a multiple of 4
  uint64_t file_size;
};

BmpLayout LayoutOf(uint32_t width, uint32_t height) {
  BmpLayout l;
  l.pixel_row = 3ull * width;
  l.row = (l.pixel_row + 3) & ~3ull;
  l.file_size = kBmpHeaderSize + l.row * height;
  return l;
}

void FillBmpHeader(uint8_t (&h)[kBmpHeaderSize], uint32_t width, uint32_t height, uint32_t file_size) {
  memset(h, 0, sizeof h);
  h[0] = 'B';
  h[1] = 'M';
  PutLE32(h + 2, file_size);
  PutLE32(h + 10, kBmpHeaderSize);
  PutLE32(h + 14, 40);
  PutLE32(h + 18, width);
  PutLE32(h + 22, height);  // positive: rows stored bottom-up
  PutLE16(h + 26, 1);       // planes
  PutLE16(h + 28, 24);      // bits per pixel; compression, sizes and palette stay 0
}

bool WriteAll(FILE* f, const void* p, size_t n) { return n == 0 || fwrite(p, 1, n, f) == n; }

bool WriteBmp(FILE* f, const uint8_t* pixels, uint32_t width, uint32_t height, const BmpLayout& l) {
  uint8_t header[kBmpHeaderSize];
  FillBmpHeader(header, width, height, static_cast<uint32_t>(l.file_size));
  bool ok = WriteAll(f, header, sizeof header);
  static const uint8_t kPad[3] = {0, 0, 0};
  const size_t pad = static_cast<size_t>(l.row - l.pixel_row);
  for (uint32_t y = height; ok && y-- > 0;) {
    ok = WriteAll(f, pixels + static_cast<size_t>(y) * l.pixel_row, static_cast<size_t>(l.pixel_row)) &&
         WriteAll(f, kPad, pad);
  }
  return ok;
}

}  // namespace

int32_t KWFSPictureSave(const char* path, CPacket* packet) {
  if (path == nullptr || packet == nullptr) return KWFS_ERR_PARAM;
  const uint8_t codec = packet->FrameGetCodec();
  if (codec != kCodecJpeg && codec != kCodecRaw24) return KWFS_ERR_UNSUPPORT;
  const uint8_t* data = packet->FrameGetData();
  const uint64_t length = packet->FrameGetLength();
  const uint32_t width = packet->FrameGetWidth();
  const uint32_t height = packet->FrameGetHeight();
  BmpLayout layout = LayoutOf(width, height);
  if (codec == kCodecRaw24) {
    // The frame must hold every pixel it claims, and the file must fit the
    // 32-bit size field of its header.
    if (length < layout.pixel_row * height) return KWFS_ERR_PARAM;
    if (layout.file_size > std::numeric_limits<uint32_t>::max()) return KWFS_ERR_PARAM;
  }
  FILE* f = kwplat::OpenFile(path, "wb");
  if (f == nullptr) return KWFS_ERR_FAIL;
  bool ok =
      codec == kCodecJpeg ? WriteAll(f, data, static_cast<size_t>(length)) : WriteBmp(f, data, width, height, layout);
  // A full disk shows only at the close, when the buffer is flushed.
  if (fclose(f) != 0) ok = false;
  return ok ? KWFS_OK : KWFS_ERR_FAIL;
}

int32_t KWFSPictureLoad(const char*, CPacket**) { return KWFS_ERR_UNSUPPORT; }
