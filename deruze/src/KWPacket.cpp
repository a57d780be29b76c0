// KWPacket.cpp
//
// CPacket: a reference-counted frame buffer whose 20-byte header is read
// and written byte by byte in little-endian order, so that the layout is the
// same on every host and no field is read unaligned. The data length the
// header declares is capped by what the buffer holds, since headers come
// from the network.

#include <deruze/KWPacket.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Frame header fields, little-endian.
constexpr uint32_t kOffCodec = 0;
constexpr uint32_t kOffFlags = 1;
constexpr uint32_t kOffLength = 4;
constexpr uint32_t kOffWidth = 8;
constexpr uint32_t kOffHeight = 10;
constexpr uint32_t kOffTime = 12;
constexpr uint32_t kOffMS = 16;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

CPacket* CPacket::Acquire(uint32_t size, uint32_t flags) {
  if (size < kHeaderSize) return nullptr;
  auto* buffer = static_cast<uint8_t*>(calloc(1, size));
  if (buffer == nullptr) return nullptr;
  CPacket* packet = new (std::nothrow) CPacket(buffer, size, flags);
  if (packet == nullptr) free(buffer);
  return packet;
}

CPacket::CPacket(uint8_t* buffer, uint32_t capacity, uint32_t flags)
    : m_nRef(1), m_pBuffer(buffer), m_nCapacity(capacity), m_nFlags(flags) {}

CPacket::~CPacket() { free(m_pBuffer); }

int32_t CPacket::AddRef() { return m_nRef.fetch_add(1, std::memory_order_relaxed) + 1; }

int32_t CPacket::Release() {
  int32_t left = m_nRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

int32_t CPacket::GetRef() const { return m_nRef.load(std::memory_order_acquire); }

uint32_t CPacket::FrameGetLength() const {
  uint32_t declared = FrameGetDeclaredLength();
  uint32_t held = m_nCapacity - kHeaderSize;
  return declared < held ? declared : held;
}

uint32_t CPacket::FrameGetDeclaredLength() const { return Get32(m_pBuffer + kOffLength); }
uint8_t CPacket::FrameGetCodec() const { return m_pBuffer[kOffCodec]; }
uint8_t CPacket::FrameGetFlags() const { return m_pBuffer[kOffFlags]; }
bool CPacket::FrameIsSmart() const { return (m_pBuffer[kOffFlags] & kFlagSmart) != 0; }
uint16_t CPacket::FrameGetWidth() const { return Get16(m_pBuffer + kOffWidth); }
uint16_t CPacket::FrameGetHeight() const { return Get16(m_pBuffer + kOffHeight); }
PKTIME CPacket::FrameGetTime() const { return Get32(m_pBuffer + kOffTime); }
uint16_t CPacket::FrameGetMS() const { return Get16(m_pBuffer + kOffMS); }

void CPacket::FrameSetCodec(uint8_t codec) { m_pBuffer[kOffCodec] = codec; }
void CPacket::FrameSetFlags(uint8_t flags) { m_pBuffer[kOffFlags] = flags; }

void CPacket::FrameSetSmart(bool smart) {
  m_pBuffer[kOffFlags] =
      static_cast<uint8_t>(smart ? m_pBuffer[kOffFlags] | kFlagSmart : m_pBuffer[kOffFlags] & ~kFlagSmart);
}

void CPacket::FrameSetLength(uint32_t length) { Put32(m_pBuffer + kOffLength, length); }
void CPacket::FrameSetWidth(uint16_t width) { Put16(m_pBuffer + kOffWidth, width); }
void CPacket::FrameSetHeight(uint16_t height) { Put16(m_pBuffer + kOffHeight, height); }

void CPacket::FrameSetTime(PKTIME time, uint16_t ms) {
  Put32(m_pBuffer + kOffTime, time);
  Put16(m_pBuffer + kOffMS, ms);
}
