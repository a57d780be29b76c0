// KWPacketPIC.h
//
// CKWPacketPIC, a reference-counted decoded picture of up to three planes.
//
//   format 5 (kFormatI420): planar YUV 4:2:0; plane 0 is w x h bytes,
//            planes 1 and 2 are ((w + 1) / 2) x ((h + 1) / 2) bytes.
//   format 3 (kFormatRGB24): one plane of w x h pixels of 3 bytes.
//
//   CKWPacketPIC* pic = CKWPacketPIC::Acquire(64, 48, CKWPacketPIC::kFormatI420, 0);
//   pic->SetLine(0, 0, src, src_pitch, pic->GetLines(0));   // fill plane 0
//   uint8_t* row = pic->GetLine(1, 10);                    // line 10 of plane 1
//   pic->Release();
//
// Planes are zero-filled at first; their lines are packed (the pitch of a
// plane is its width in bytes).
#pragma once

#include <atomic>
#include <cstdint>

#include <deruze/DRExport.h>

// A reference-counted decoded picture; see the formats above.
class DERUZE_API CKWPacketPIC {
 public:
  static constexpr int kFormatRGB24 = 3;  // one plane of 3-byte pixels
  static constexpr int kFormatI420 = 5;   // planar YUV 4:2:0, three planes
  static constexpr int kMaxPlanes = 3;    // planes a picture can have

  // A w x h picture of `format` with one reference. Null for a width or
  // height below 1, an unknown format, a picture of more than 2^31 - 1
  // bytes, or no memory. `flags` is kept (GetFlags).
  static CKWPacketPIC* Acquire(int w, int h, int format, int flags);

  int32_t AddRef();  // adds one reference; returns the new count
  // Gives up one reference and returns the count left; the last release
  // frees the picture.
  int32_t Release();
  int32_t GetRef() const;  // the reference count

  int GetFormat() const { return m_nFormat; }  // kFormatI420 or kFormatRGB24
  int GetWidth() const { return m_nWidth; }    // width in pixels
  int GetHeight() const { return m_nHeight; }  // height in pixels
  int GetFlags() const { return m_nFlags; }    // the `flags` given to Acquire
  // Bytes per line and number of lines of plane 0-2; 0 for a plane the
  // format lacks or another plane number.
  int GetPitch(int plane) const;
  int GetLines(int plane) const;  // the number of lines

  // The first byte of a line; null for a plane or line out of range.
  uint8_t* GetLine(int plane, int line);
  const uint8_t* GetLine(int plane, int line) const;  // the same, read-only

  // Copies `lines` lines of the plane's width (its pitch) from `src`,
  // stepping `src_pitch` bytes from one source line to the next, into the
  // plane from line `line` on. Lines that would fall outside the plane
  // (before line 0 or past its last line) are skipped, not written; their
  // source lines are not read. Returns the number of lines written, or -4
  // for a plane the format lacks or a null `src` (nothing written).
  int SetLine(int plane, int line, const uint8_t* src, int src_pitch, int lines);

  CKWPacketPIC(const CKWPacketPIC&) = delete;
  CKWPacketPIC& operator=(const CKWPacketPIC&) = delete;

 private:
  CKWPacketPIC() = default;
  ~CKWPacketPIC();

  std::atomic<int32_t> m_nRef{1};
  int m_nFormat = 0;
  int m_nWidth = 0;
  int m_nHeight = 0;
  int m_nFlags = 0;
  int m_nPitch[kMaxPlanes] = {0, 0, 0};
  int m_nLines[kMaxPlanes] = {0, 0, 0};
  uint8_t* m_pPlane[kMaxPlanes] = {nullptr, nullptr, nullptr};
  uint8_t* m_pBuffer = nullptr;
};
