// KWPacketPIC.cpp
//
// CKWPacketPIC: a reference-counted decoded picture, its planes in one
// zero-filled buffer with the pitch and line count of each plane worked out
// from the format. Sizes are computed in 64 bits and bounded before
// allocating, and line access checks plane and line, so no size or index a
// caller gives reaches outside the buffer.

#include <deruze/KWPacketPIC.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int64_t kMaxBytes = INT32_MAX;

// Bytes per line and lines of each plane of a format; false for an unknown one.
bool PlaneSizes(int format, int64_t w, int64_t h, int64_t pitch[3], int64_t lines[3]) {
  for (int i = 0; i < 3; ++i) pitch[i] = lines[i] = 0;
  switch (format) {
    case CKWPacketPIC::kFormatI420:
      pitch[0] = w;
      lines[0] = h;
      pitch[1] = pitch[2] = (w + 1) / 2;
      lines[1] = lines[2] = (h + 1) / 2;
      return true;
    case CKWPacketPIC::kFormatRGB24:
      pitch[0] = w * 3;
      lines[0] = h;
      return true;
    default: return false;
  }
}

}  // namespace

CKWPacketPIC* CKWPacketPIC::Acquire(int w, int h, int format, int flags) {
  int64_t pitch[kMaxPlanes], lines[kMaxPlanes];
  if (w < 1 || h < 1 || !PlaneSizes(format, w, h, pitch, lines)) return nullptr;
  int64_t total = 0;
  for (int i = 0; i < kMaxPlanes; ++i) total += pitch[i] * lines[i];  // w, h < 2^31: no overflow in 64 bits
  if (total > kMaxBytes) return nullptr;
  auto* buffer = static_cast<uint8_t*>(calloc(1, static_cast<size_t>(total)));
  if (buffer == nullptr) return nullptr;
  CKWPacketPIC* pic = new (std::nothrow) CKWPacketPIC;
  if (pic == nullptr) {
    free(buffer);
    return nullptr;
  }
  pic->m_nFormat = format;
  pic->m_nWidth = w;
  pic->m_nHeight = h;
  pic->m_nFlags = flags;
  pic->m_pBuffer = buffer;
  uint8_t* plane = buffer;
  for (int i = 0; i < kMaxPlanes; ++i) {
    pic->m_nPitch[i] = static_cast<int>(pitch[i]);
    pic->m_nLines[i] = static_cast<int>(lines[i]);
    pic->m_pPlane[i] = pitch[i] > 0 ? plane : nullptr;
    plane += pitch[i] * lines[i];
  }
  return pic;
}

CKWPacketPIC::~CKWPacketPIC() { free(m_pBuffer); }

int32_t CKWPacketPIC::AddRef() { return m_nRef.fetch_add(1, std::memory_order_relaxed) + 1; }

int32_t CKWPacketPIC::Release() {
  int32_t left = m_nRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

int32_t CKWPacketPIC::GetRef() const { return m_nRef.load(std::memory_order_acquire); }

int CKWPacketPIC::GetPitch(int plane) const { return plane >= 0 && plane < kMaxPlanes ? m_nPitch[plane] : 0; }

int CKWPacketPIC::GetLines(int plane) const { return plane >= 0 && plane < kMaxPlanes ? m_nLines[plane] : 0; }

uint8_t* CKWPacketPIC::GetLine(int plane, int line) {
  if (plane < 0 || plane >= kMaxPlanes || m_pPlane[plane] == nullptr || line < 0 || line >= m_nLines[plane])
    return nullptr;
  return m_pPlane[plane] + static_cast<size_t>(line) * static_cast<size_t>(m_nPitch[plane]);
}

const uint8_t* CKWPacketPIC::GetLine(int plane, int line) const {
  return const_cast<CKWPacketPIC*>(this)->GetLine(plane, line);
}

int CKWPacketPIC::SetLine(int plane, int line, const uint8_t* src, int src_pitch, int lines) {
  if (plane < 0 || plane >= kMaxPlanes || m_pPlane[plane] == nullptr || src == nullptr) return -4;
  // Source line i goes to plane line `line + i`; only those inside the
  // plane are read and written.
  int64_t first = line < 0 ? -int64_t{line} : 0;
  int64_t end = int64_t{m_nLines[plane]} - line;
  if (end > lines) end = lines;
  int written = 0;
  for (int64_t i = first; i < end; ++i) {
    const uint8_t* from = src + i * src_pitch;
    memmove(GetLine(plane, static_cast<int>(line + i)), from, static_cast<size_t>(m_nPitch[plane]));
    ++written;
  }
  return written;
}
