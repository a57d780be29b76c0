// SearchBytes.h
//
// Byte images of the search structures for the tests: a structure is filled
// with a pattern before a parameter object fills it, and the expected image
// starts from the same pattern, so a byte written that should not be, or not
// written that should, shows as a difference at its offset.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zeravure/zeravure.h>

namespace searchtest {

// A pattern in which neighbouring bytes differ and none is 0 or 0xFF.
inline uint8_t PatternByte(size_t i) { return static_cast<uint8_t>(0x11 + (i * 7) % 0xDD); }

template <typename T>
void FillPattern(T* s) {
  auto* p = reinterpret_cast<uint8_t*>(s);
  for (size_t i = 0; i < sizeof(T); ++i) p[i] = PatternByte(i);
}

// The bytes a structure is expected to hold, written little-endian.
class Image {
 public:
  explicit Image(size_t size, bool pattern) : b_(size, 0) {
    if (pattern)
      for (size_t i = 0; i < size; ++i) b_[i] = PatternByte(i);
  }
  Image& Put(size_t off, uint64_t v, size_t width) {
    for (size_t i = 0; i < width; ++i) b_.at(off + i) = static_cast<uint8_t>(v >> (8 * i));
    return *this;
  }
  Image& U16(size_t off, uint16_t v) { return Put(off, v, 2); }
  Image& U32(size_t off, uint32_t v) { return Put(off, v, 4); }
  Image& U64(size_t off, uint64_t v) { return Put(off, v, 8); }
  Image& Bytes(size_t off, const void* p, size_t n) {
    for (size_t i = 0; i < n; ++i) b_.at(off + i) = static_cast<const uint8_t*>(p)[i];
    return *this;
  }
  Image& Fill(size_t off, uint8_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) b_.at(off + i) = v;
    return *this;
  }
  Image& Mask(size_t off, const tag_KWMASK& m) { return U64(off, m.bits[0]).U64(off + 8, m.bits[1]); }
  const std::vector<uint8_t>& bytes() const { return b_; }

 private:
  std::vector<uint8_t> b_;
};

// Lists every differing offset, so that a failure names the fields concerned.
template <typename T>
::testing::AssertionResult SameBytes(const T& s, const Image& want) {
  if (want.bytes().size() != sizeof(T)) return ::testing::AssertionFailure() << "image size differs";
  const auto* got = reinterpret_cast<const uint8_t*>(&s);
  std::string diff;
  for (size_t i = 0; i < sizeof(T); ++i) {
    if (got[i] == want.bytes()[i]) continue;
    char line[64];
    std::snprintf(line, sizeof line, "\n  offset %zu: got 0x%02x, want 0x%02x", i, got[i], want.bytes()[i]);
    diff += line;
  }
  if (diff.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "bytes differ:" << diff;
}

// A mask with the given channels set, made the way callers make theirs.
class Mask {
 public:
  explicit Mask(std::initializer_list<uint32_t> channels) {
    KWMASK_Alloc(&m_, 128);
    for (uint32_t c : channels) KWMASK_Set(m_, c);
  }
  ~Mask() { KWMASK_Free(&m_); }
  Mask(const Mask&) = delete;
  Mask& operator=(const Mask&) = delete;
  tag_KWMASK* get() const { return m_; }
  const tag_KWMASK& operator*() const { return *m_; }

 private:
  tag_KWMASK* m_ = nullptr;
};

inline bool SameMask(const tag_KWMASK* a, const tag_KWMASK* b) {
  return a && b && a->bits[0] == b->bits[0] && a->bits[1] == b->bits[1];
}

// Whether two parameters fill patterned structures of type S alike.
template <typename S, typename P>
::testing::AssertionResult SameFilling(P& a, P& b) {
  S sa, sb;
  FillPattern(&sa);
  FillPattern(&sb);
  if (a.GetParameter(&sa) != KWFS_OK || b.GetParameter(&sb) != KWFS_OK)
    return ::testing::AssertionFailure() << "GetParameter failed";
  if (std::memcmp(&sa, &sb, sizeof(S)) != 0) return ::testing::AssertionFailure() << "fillings differ";
  return ::testing::AssertionSuccess();
}

// Times that are not empty, for the windows of the tests.
constexpr PKTIME kStart = 0x51A2B3C4;
constexpr PKTIME kStop = 0x51A2C3D4;

// A time that is not empty.
inline CKWTime Time(PKTIME t, uint16_t ms = 0) { return CKWTime(&t, ms); }

}  // namespace searchtest
