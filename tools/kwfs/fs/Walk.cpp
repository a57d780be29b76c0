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

// Byte `at` of a name; past its end, a zero byte, which no name holds.
inline unsigned ByteAt(const FileEntry& e, size_t at) { return at < e.size ? (unsigned char)e.name[at] : 0; }

using Keyed = std::pair<uint64_t, FileEntry>;

// Bytes looked at in one pass for the places in which names differ.
constexpr size_t kSpan = 64;

// Sorts names that share their first `at` bytes. Only the places in which
// the names differ decide their order (where all of them hold the same
// byte, none is before another), and names written by one recorder differ
// in few places (channel, minute): the first 8 such places past `at` make
// one key per name, and most often one sort by those keys is all. Names
// whose keys are equal share every byte up to the last place looked at,
// and are sorted further from there.
void SortFrom(FileEntry* begin, FileEntry* end, size_t at, std::vector<Keyed>& keyed) {
  if (end - begin < 2) return;
  size_t longest = 0;
  for (const FileEntry* e = begin; e < end; ++e) longest = std::max<size_t>(longest, e->size);
  if (longest <= at) return;  // all the same name
  size_t limit = std::min(longest, at + kSpan);
  bool differs[kSpan] = {};
  size_t places = 0;
  const FileEntry& first = *begin;
  for (const FileEntry* e = begin + 1; e < end; ++e) {
    for (size_t c = at; c < limit; ++c)
      if (!differs[c - at] && ByteAt(*e, c) != ByteAt(first, c)) {
        differs[c - at] = true;
        ++places;
      }
    if (places >= 8) {  // places past the 8th cannot be in the key
      size_t n = 0, c = at;
      for (; n < 8; ++c) n += differs[c - at];
      for (size_t d = c; d < limit; ++d) places -= differs[d - at], differs[d - at] = false;
      limit = c;
    }
  }
  size_t where[8], n = 0;
  for (size_t c = at; c < limit && n < 8; ++c)
    if (differs[c - at]) where[n++] = c;
  keyed.clear();
  for (FileEntry* e = begin; e < end; ++e) {
    uint64_t k = 0;
    for (size_t i = 0; i < 8; ++i) k = k << 8 | (i < n ? ByteAt(*e, where[i]) : 0);
    keyed.emplace_back(k, *e);
  }
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.first < b.first; });
  for (size_t i = 0; i < keyed.size(); ++i) begin[i] = keyed[i].second;
  if (limit >= longest) return;  // every place looked at: equal keys are equal names
  // Runs of equal keys, to sort further once `keyed` is free again.
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t i = 0, m = keyed.size(); i < m;) {
    size_t j = i + 1;
    while (j < m && keyed[j].first == keyed[i].first) ++j;
    if (j - i > 1) runs.emplace_back(i, j);
    i = j;
  }
  for (const auto& r : runs) SortFrom(begin + r.first, begin + r.second, limit, keyed);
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
