// File surgery for damaged recordings.
#include "Recgen.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace recgen {
namespace {

bool Fail(std::string* error, const std::string& what, const std::string& path) {
  if (error) *error = what + " " + path + ": " + std::strerror(errno);
  return false;
}

// n may be at most 8 for the result to fit; bytes 00 00 01 02 give 258.
uint64_t BigEndian(const unsigned char* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

bool CutAt(const std::string& path, uint64_t bytes, std::string* error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Fail(error, "cannot stat", path);
  // truncate would lengthen a shorter file with zeros, so a cut at or past the end leaves it
  // alone.
  if (bytes >= static_cast<uint64_t>(st.st_size)) return true;
  if (truncate(path.c_str(), static_cast<off_t>(bytes)) != 0) return Fail(error, "cannot cut", path);
  return true;
}

bool ZeroTail(const std::string& path, uint64_t keep, std::string* error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Fail(error, "cannot stat", path);
  if (keep >= static_cast<uint64_t>(st.st_size)) return true;
  // Cutting and then growing back to the old size makes the tail read as zeros without writing it:
  // with 1000 bytes and keep 600, bytes 600 to 999 become zero.
  if (truncate(path.c_str(), static_cast<off_t>(keep)) != 0 || truncate(path.c_str(), st.st_size) != 0)
    return Fail(error, "cannot zero-fill", path);
  return true;
}

bool MakeEmpty(const std::string& path, std::string* error) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(error, "cannot empty", path);
  close(fd);
  return true;
}

bool WriteRandom(const std::string& path, uint64_t bytes, uint32_t seed, std::string* error) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(error, "cannot create", path);
  std::mt19937 gen(seed);
  unsigned char buf[4096];
  while (bytes > 0) {
    const size_t n = bytes < sizeof buf ? static_cast<size_t>(bytes) : sizeof buf;
    // The C++ standard fixes the output of mt19937, so a seed gives the same bytes on every
    // platform; each draw supplies its low byte.
    for (size_t i = 0; i < n; ++i) buf[i] = static_cast<unsigned char>(gen());
    if (write(fd, buf, n) != static_cast<ssize_t>(n)) {
      close(fd);
      return Fail(error, "cannot write", path);
    }
    bytes -= n;
  }
  if (close(fd) != 0) return Fail(error, "cannot write", path);
  return true;
}

// Lists what the headers declare, so the last box may claim more than the file holds. A file that
// cannot be opened gives an empty list.
std::vector<Box> TopLevelBoxes(const std::string& path) {
  std::vector<Box> boxes;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return boxes;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return boxes;
  }
  const uint64_t end = static_cast<uint64_t>(st.st_size);
  uint64_t at = 0;
  while (at + 8 <= end && boxes.size() < 10000) {
    unsigned char h[16];
    const ssize_t got = pread(fd, h, sizeof h, static_cast<off_t>(at));
    if (got < 8) break;
    Box b;
    b.offset = at;
    b.type.assign(reinterpret_cast<char*>(h + 4), 4);
    b.size = BigEndian(h, 4);
    // With fewer than 16 bytes left the 64-bit size cannot be read; the size then stays 1 and the
    // check below ends the walk.
    if (b.size == 1 && got == 16) b.size = BigEndian(h + 8, 8);
    if (b.size == 0) b.size = end - at;  // runs to the end of the file
    boxes.push_back(b);
    // A size under 8 could not even hold the header. Comparing with end - at avoids the overflow
    // that at + b.size could have.
    if (b.size < 8 || b.size > end - at) break;
    at += b.size;
  }
  close(fd);
  return boxes;
}

bool KillWriter(const std::string& path, uint64_t bytes, std::string* error) {
  for (const Box& b : TopLevelBoxes(path)) {
    // The size field is patched after the cut, so the header has to survive it: for a box at
    // offset 32, bytes must be at least 40.
    if (b.type != "mdat" || b.offset + 8 > bytes) continue;
    if (!CutAt(path, bytes, error)) return false;
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return Fail(error, "cannot open", path);
    // A 64-bit size (size field 1) is written only at the end too: the
    // writer left the 32-bit field 0.
    const unsigned char zero[4] = {0, 0, 0, 0};
    const bool ok = pwrite(fd, zero, 4, static_cast<off_t>(b.offset)) == 4;
    // close comes first in the condition, so the descriptor is released even when the write
    // failed.
    if (close(fd) != 0 || !ok) return Fail(error, "cannot write", path);
    return true;
  }
  if (error) *error = "no media data box before byte " + std::to_string(bytes) + " in " + path;
  return false;
}

}  // namespace recgen
