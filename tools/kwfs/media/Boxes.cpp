#include "media/Boxes.h"

#include <cstring>
#include <string>

namespace kwfs::media {
namespace {

uint64_t BigEndian(const unsigned char* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

bool PlausibleType(const unsigned char* t) {
  for (int i = 0; i < 4; ++i)
    if (t[i] < 0x20 || t[i] > 0x7e) return false;
  return true;
}

struct Box {
  uint64_t at = 0, size = 0, header = 0;
  char type[5] = {};
};

class Walker {
 public:
  Walker(uint64_t size, const ReadAtFn& read, BoxLayout& l) : size_(size), read_(read), l_(l) {}

  // The box header at `at` inside [at, end): false when there is none.
  bool Header(uint64_t at, uint64_t end, Box& b, bool* plausible) {
    *plausible = l_.headers_read >= kMaxBoxHeaders;  // the walk's bound is not junk
    if (at >= end || end - at < 8 || l_.headers_read >= kMaxBoxHeaders) return false;
    ++l_.headers_read;
    unsigned char h[16];
    const ssize_t got = read_(h, end - at >= 16 ? 16 : (size_t)(end - at), at);
    if (got < 8 || !PlausibleType(h + 4)) return false;
    *plausible = true;
    uint64_t size = BigEndian(h, 4), header = 8;
    if (size == 1) {
      if (got < 16) return false;
      size = BigEndian(h + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = end - at;  // the box runs to the end (a writer that never closed it)
    }
    if (size < header) return false;
    b.at = at;
    b.size = size;
    b.header = header;
    memcpy(b.type, h + 4, 4);
    return true;
  }

  void Claim(uint64_t n) {
    l_.claimed_samples = n > UINT64_MAX - l_.claimed_samples ? UINT64_MAX : l_.claimed_samples + n;
  }

  // A full box's 32-bit count at `offset` after its version and flags.
  void ClaimCount(const Box& b, uint64_t offset) {
    const uint64_t at = b.at + b.header + offset;
    if (b.size < b.header + offset + 4 || at + 4 > size_) return;
    unsigned char c[4];
    if (read_(c, 4, at) == 4) Claim(BigEndian(c, 4));
  }

  // The boxes inside `parent` that lead to sample counts.
  void Inner(const Box& parent, int depth) {
    if (depth > 8) return;
    const uint64_t end = parent.at + (parent.size < size_ - parent.at ? parent.size : size_ - parent.at);
    uint64_t at = parent.at + parent.header;
    Box b;
    bool plausible;
    while (Header(at, end, b, &plausible)) {
      const std::string t(b.type, 4);
      if (t == "trak" || t == "mdia" || t == "minf" || t == "stbl" || t == "traf")
        Inner(b, depth + 1);
      else if (t == "stsz" || t == "stz2")
        ClaimCount(b, 8);  // version and flags, the sample size (or field size), the count
      else if (t == "trun")
        ClaimCount(b, 4);  // version and flags, the count
      if (b.size > end - at) break;
      at += b.size;
    }
  }

  void Top() {
    l_.junk_from = size_;
    uint64_t at = 0;
    Box b;
    bool plausible;
    for (int n = 0; at < size_; ++n) {
      if (!Header(at, size_, b, &plausible)) {
        if (l_.boxes && !plausible) l_.junk_from = at;
        break;
      }
      if (n == 0) l_.boxes = true;
      const std::string t(b.type, 4);
      const bool whole = b.size <= size_ - at;
      if (t == "ftyp") l_.ftyp = true;
      if (t == "moof") l_.moof = true;
      if (t == "mdat" && at + b.header <= size_) l_.mdat = true;
      if (t == "moov") (whole ? l_.moov_whole : l_.moov_cut) = true;
      if (t == "moov" || t == "moof") Inner(b, 0);
      if (!whole) break;
      at += b.size;
    }
  }

 private:
  uint64_t size_;
  const ReadAtFn& read_;
  BoxLayout& l_;
};

}  // namespace

BoxLayout WalkBoxes(uint64_t size, const ReadAtFn& read) {
  BoxLayout l;
  Walker(size, read, l).Top();
  return l;
}

}  // namespace kwfs::media
