// Boxes.h
//
// A walk over an MP4 file's box headers, without the demuxer: what the top
// level holds (is there media data, is the index whole, are there
// fragments, where do the boxes stop being boxes), and how many samples the
// index and the fragments claim. The judge uses it to tell a recording that
// lost its index from bytes that are no recording at all, and to refuse a
// file whose headers claim more samples than its bytes can hold before the
// demuxer allocates room for them.
//
//   BoxLayout l = WalkBoxes(size, [&](void* buf, size_t n, uint64_t at) { return pread(fd, buf, n, at); });
//   if (l.boxes && l.mdat && !l.moov_whole) ... // media data without an index
//
// Reads box headers only (at most 16 bytes each, and the few bytes of a
// sample count), a bounded number of them, never past `size`.
#pragma once

#include <cstdint>
#include <functional>
#include <sys/types.h>

namespace kwfs::media {

struct BoxLayout {
  bool boxes = false;  // the file begins as a run of plausible boxes
  bool ftyp = false, mdat = false;
  bool moov_whole = false, moov_cut = false;  // an index that lies whole inside the file, or one cut by its end
  bool moof = false;                          // fragments
  // Where the run of top-level boxes stops being boxes, short of the end
  // (zeros where fragments should follow); the file's length when the run
  // reaches it.
  uint64_t junk_from = 0;
  // Samples the index (each track's sample size table) and the fragments
  // (each run's count) claim, summed; saturates at UINT64_MAX.
  uint64_t claimed_samples = 0;
  uint64_t headers_read = 0;  // box headers read, for the bound
};

// Reads `n` bytes at `at` into `buf`; the count read, 0 at the end, < 0 on an error.
using ReadAtFn = std::function<ssize_t(void* buf, size_t n, uint64_t at)>;

// The most box headers one walk reads, whatever the file holds.
constexpr uint64_t kMaxBoxHeaders = 16384;

BoxLayout WalkBoxes(uint64_t size, const ReadAtFn& read);

}  // namespace kwfs::media
