// Thumbs.h
//
// Thumbnails for the page: the keyframe at or before a moment of a
// recording, decoded with libavcodec, scaled with libswscale and encoded as
// JPEG with libavcodec's encoder, kept in memory (never on disk) in a cache
// of bounded size that drops the least recently used first.
//
//   ThumbCache cache(64 << 20);
//   std::string jpeg, err;
//   if (MakeThumb(cache, id, path, offset_ms, 160, jpeg, err)) send(jpeg);
//
// Entries are keyed by file and keyframe, so every moment of one group of
// pictures shares one entry. Safe to call from several threads.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kwfs {

class ThumbCache {
 public:
  explicit ThumbCache(size_t max_bytes) : max_(max_bytes) {}
  // True with a copy of the entry, which becomes the most recently used.
  bool Get(const std::string& key, std::string& out);
  // Keeps `jpeg` under `key`, dropping the least recently used entries until
  // the whole fits the bound (an entry larger than the bound is not kept).
  void Put(const std::string& key, const std::string& jpeg);
  size_t Bytes() const;
  size_t Entries() const;
  size_t Bound() const { return max_; }

 private:
  using Entry = std::pair<std::string, std::string>;  // key, jpeg
  mutable std::mutex m_;
  size_t max_, bytes_ = 0;
  std::list<Entry> lru_;  // most recent first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

// The JPEG, `width` pixels wide (height to the picture's aspect), of the
// keyframe shown at or before `offset_ms` from the start of the file at
// `path` (catalogue id `id`, for the cache). False with a reason when the
// file does not open, has no video or nothing decodes there.
bool MakeThumb(ThumbCache& cache, int64_t id, const std::string& path, int64_t offset_ms, int width, std::string& jpeg,
               std::string& err);

}  // namespace kwfs
