// KWPacket.h
//
// CPacket, a reference-counted media packet whose frame buffer starts with a
// 20-byte little-endian frame header followed by the frame data:
//
//   offset size field
//   0      1    codec: 3 JPEG, 35 raw 24-bit pixels
//   1      1    flags: bit 0 smart frame
//   2      2    reserved
//   4      4    data length D
//   8      2    width
//   10     2    height
//   12     4    time (PKTIME)
//   16     2    milliseconds
//   18     2    reserved
//
//   CPacket* p = CPacket::Acquire(20 + n, 0);   // zero-filled, one reference
//   memcpy(p->FrameGetData(), bytes, n);
//   p->FrameSetCodec(CPacket::kCodecJPEG);
//   p->FrameSetLength(n);
//   ...
//   p->Release();                               // the last release frees it
//
// Every query is safe whatever bytes the header holds: FrameGetLength never
// reports more than the packet holds after its header.
#pragma once

#include <atomic>
#include <cstdint>

#include <deruze/DRExport.h>
#include <deruze/KWTime.h>

// A reference-counted frame buffer: a 20-byte header, then the data.
class DERUZE_API CPacket {
 public:
  static constexpr uint32_t kHeaderSize = 20;  // bytes of the frame header
  static constexpr uint8_t kCodecJPEG = 3;     // codec number of a JPEG picture
  static constexpr uint8_t kCodecRGB24 = 35;   // codec number of 24-bit RGB pixels
  static constexpr uint8_t kFlagSmart = 0x01;  // header flag of a smart frame

  // A packet whose frame buffer holds `size` bytes, header included,
  // zero-filled, with one reference. Null when `size` is below 20 or memory
  // runs out. `flags` is kept for the packet's maker (GetFlags).
  static CPacket* Acquire(uint32_t size, uint32_t flags);

  // Adds one reference; returns the new count.
  int32_t AddRef();
  // Gives up one reference and returns the count left; the last release
  // frees the packet, which must not be touched afterwards.
  int32_t Release();
  int32_t GetRef() const;  // the reference count

  // The frame buffer's size in bytes, header included.
  uint32_t GetCapacity() const { return m_nCapacity; }
  uint32_t GetFlags() const { return m_nFlags; }  // the `flags` given to Acquire

  // The first byte of the frame (the header).
  uint8_t* FrameGetBuffer() { return m_pBuffer; }
  const uint8_t* FrameGetBuffer() const { return m_pBuffer; }  // the same, read-only
  // The byte after the header.
  uint8_t* FrameGetData() { return m_pBuffer + kHeaderSize; }
  const uint8_t* FrameGetData() const { return m_pBuffer + kHeaderSize; }  // the same, read-only

  // The header's data length D, but never more than capacity - 20.
  uint32_t FrameGetLength() const;
  // D as the header states it, unchecked.
  uint32_t FrameGetDeclaredLength() const;
  uint8_t FrameGetCodec() const;    // the header's codec number
  uint8_t FrameGetFlags() const;    // the header's flags
  bool FrameIsSmart() const;        // flags bit 0
  uint16_t FrameGetWidth() const;   // the header's picture width
  uint16_t FrameGetHeight() const;  // the header's picture height
  PKTIME FrameGetTime() const;      // the header's packed time
  uint16_t FrameGetMS() const;      // the header's milliseconds

  // Header setters for those who make frames. The length is stored as
  // given, even beyond what the packet holds (FrameGetLength still caps it).
  void FrameSetCodec(uint8_t codec);
  void FrameSetFlags(uint8_t flags);            // all eight flag bits
  void FrameSetSmart(bool smart);               // sets or clears flags bit 0 only
  void FrameSetLength(uint32_t length);         // the data length D
  void FrameSetWidth(uint16_t width);           // the picture width
  void FrameSetHeight(uint16_t height);         // the picture height
  void FrameSetTime(PKTIME time, uint16_t ms);  // the packed time and its milliseconds

  CPacket(const CPacket&) = delete;
  CPacket& operator=(const CPacket&) = delete;

 private:
  CPacket(uint8_t* buffer, uint32_t capacity, uint32_t flags);
  ~CPacket();

  std::atomic<int32_t> m_nRef;
  uint8_t* m_pBuffer;
  uint32_t m_nCapacity;
  uint32_t m_nFlags;
};
