// Walk.cpp: what both hosts' folder listings share: the joined path, the
// store of a folder's names and their byte-wise sorting. The listing itself
// is WalkPosix.cpp (descriptors, openat, fstatat) or WalkWin32.cpp
// (std::filesystem).
#include "fs/Walk.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace kwfs {

namespace {

// The 8 bytes of a name from `at` on, as a number that orders as the bytes
// do; a name that ends sooner is padded with zero bytes, which no name holds.
inline uint64_t KeyAt(const FileEntry& e, size_t at) {
  unsigned char b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  if (at < e.size) memcpy(b, e.name + at, std::min<size_t>(8, e.size - at));
  uint64_t k = 0;
  for (unsigned char c : b) k = k << 8 | c;
  return k;
}

// Bytes from `at` on that every name of the range shares.
size_t SharedFrom(const FileEntry* begin, const FileEntry* end, size_t at) {
  size_t n = begin->size > at ? begin->size - at : 0;
  for (const FileEntry* e = begin + 1; e < end && n > 0; ++e) {
    size_t m = std::min<size_t>(n, e->size > at ? e->size - at : 0);
    size_t i = 0;
    while (i < m && begin->name[at + i] == e->name[at + i]) ++i;
    n = i;
  }
  return n;
}

using Keyed = std::pair<uint64_t, FileEntry>;

// Sorts names that share their first `at` bytes: by the 8 bytes past what
// the range shares (each computed once), then each run of equal keys by the
// next 8.
void SortFrom(FileEntry* begin, FileEntry* end, size_t at, std::vector<Keyed>& keyed) {
  if (end - begin < 2) return;
  at += SharedFrom(begin, end, at);
  keyed.clear();
  for (FileEntry* e = begin; e < end; ++e) keyed.emplace_back(KeyAt(*e, at), *e);
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.first < b.first; });
  // Runs of equal keys, to sort further once `keyed` is free again. A key
  // whose last byte is zero holds the end of its names: they are equal.
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t i = 0, n = keyed.size(); i < n;) {
    size_t j = i + 1;
    while (j < n && keyed[j].first == keyed[i].first) ++j;
    if (j - i > 1 && (keyed[i].first & 0xff) != 0) runs.emplace_back(i, j);
    i = j;
  }
  for (size_t i = 0; i < keyed.size(); ++i) begin[i] = keyed[i].second;
  for (const auto& r : runs) SortFrom(begin + r.first, begin + r.second, at + 8, keyed);
}

}  // namespace

void SortNames(FileEntry* begin, FileEntry* end) {
  std::vector<Keyed> keyed;
  keyed.reserve(end - begin);
  SortFrom(begin, end, 0, keyed);
}

FileEntry Folder::Keep(const char* name, size_t size, bool link) {
  if (block_left_ < size + 1) {
    // Blocks grow from 4 KiB to 64 KiB: small folders stay small.
    size_t want = blocks_.empty() ? 4096 : std::min<size_t>(65536, 4096u << std::min<size_t>(blocks_.size(), 4));
    want = std::max(want, size + 1);
    blocks_.emplace_back(new char[want]);
    block_at_ = blocks_.back().get();
    block_left_ = want;
  }
  memcpy(block_at_, name, size);
  block_at_[size] = 0;
  FileEntry e{block_at_, (uint32_t)size, link};
  block_at_ += size + 1;
  block_left_ -= size + 1;
  return e;
}

void Folder::SortAll() {
  SortNames(files.data(), files.data() + files.size());
  SortNames(folders.data(), folders.data() + folders.size());
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace kwfs
