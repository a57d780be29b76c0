// SourceFile.cpp: one open source, its custom I/O for libavformat and its
// hash on another thread.
#include "export/SourceFile.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "fs/Interrupt.h"

namespace kwfs {
namespace {

// Open leaves one checked descriptor behind, and two readers then share it: the hash thread and
// the Read and Seek callbacks behind MakeIo. Both readers use pread with an offset of their own,
// so neither moves the other's place and no lock is needed. Open has to succeed before StartHash
// or MakeIo is of use, and sha256_ may be read only after the join in FinishHash. The stat taken
// at open is the baseline that Changed later compares with whatever the path then names.
constexpr int kIoBlock = 1 << 20;        // the remux's reads
constexpr size_t kHashBlock = 1u << 20;  // the hash's reads

bool SameTimes(const struct stat& a, const struct stat& b) {
  return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

SourceFile::~SourceFile() {
  // The thread reads through fd_, so it is joined before the descriptor closes; a number closed
  // early could be reused for another file.
  if (hasher_.joinable()) hasher_.join();
  if (io_) {
    // libavformat may have replaced the buffer given to avio_alloc_context, so the context's
    // current one is freed, and before the context that points to it.
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  if (fd_ >= 0) close(fd_);
}

bool SourceFile::Open(const std::string& path, std::string& why, bool wait, bool* held) {
  // A FIFO would block an open for reading: its type is known first, from
  // an open that never waits.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && (errno == EWOULDBLOCK || errno == EAGAIN) && !wait) {
    if (held) *held = true;
    why = strerror(errno);
    return false;
  }
  if (fd < 0 && (errno == EWOULDBLOCK || errno == EAGAIN)) {
    // A regular file that another program holds a lease on: the open waits
    // for the lease to be given up (or for a signal).
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      do fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
      while (fd < 0 && errno == EINTR && !Interrupted());
    }
  }
  if (fd < 0) {
    why = Interrupted() ? "interrupted" : strerror(errno);
    return false;
  }
  if (fstat(fd, &opened_) != 0 || !S_ISREG(opened_.st_mode)) {
    why = "not a regular file";
    close(fd);
    return false;
  }
  // O_NONBLOCK was wanted only for the open, so it is cleared once the file is known to be
  // regular.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  judge_path_ = access(self.c_str(), R_OK) == 0 ? self : path;
  return true;
}

void SourceFile::StartHash() {
  hasher_ = std::thread([this] {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return;
    // Left uninitialised: only what a read fills is touched.
    std::unique_ptr<unsigned char[]> buf(new unsigned char[kHashBlock]);
    off_t at = 0;
    for (;;) {
      if (Interrupted()) return;
      ssize_t n = pread(fd_, buf.get(), kHashBlock, at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return;
      if (n == 0) break;
      if (EVP_DigestUpdate(ctx.get(), buf.get(), (size_t)n) != 1) return;
      at += n;
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), md, &len) != 1) return;
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
      // High half first: byte 0xAF gives 'a' then 'f', so 32 digest bytes become 64 digits.
      out += hex[md[i] >> 4];
      out += hex[md[i] & 15];
    }
    // Set only after every step succeeded, so each early return above leaves it empty, and that is
    // how FinishHash reports failure.
    sha256_ = out;
  });
}

std::string SourceFile::FinishHash() {
  if (hasher_.joinable()) hasher_.join();
  return sha256_;
}

int SourceFile::Read(void* self, uint8_t* buf, int size) {
  auto* f = static_cast<SourceFile*>(self);
  for (;;) {
    if (Interrupted()) return AVERROR_EXIT;
    ssize_t n = pread(f->fd_, buf, (size_t)size, f->pos_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return AVERROR(errno);
    if (n == 0) return AVERROR_EOF;
    f->pos_ += n;
    f->read_ += (uint64_t)n;
    return (int)n;
  }
}

int64_t SourceFile::Seek(void* self, int64_t offset, int whence) {
  auto* f = static_cast<SourceFile*>(self);
  struct stat st;
  // AVSEEK_FORCE is a flag or'ed into whence and is masked off so the cases match. AVSEEK_SIZE
  // answers with the current size and moves nothing.
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return fstat(f->fd_, &st) == 0 ? (int64_t)st.st_size : AVERROR(errno);
    case SEEK_SET: break;
    case SEEK_CUR: offset += f->pos_; break;
    case SEEK_END:
      if (fstat(f->fd_, &st) != 0) return AVERROR(errno);
      offset += st.st_size;
      break;
    default: return AVERROR(EINVAL);
  }
  // From pos_ 1000, SEEK_CUR with -200 gives 800, while -1200 is an error that leaves pos_ alone.
  // A target past the end is accepted; a Read there finds no bytes and returns AVERROR_EOF.
  if (offset < 0) return AVERROR(EINVAL);
  f->pos_ = offset;
  return offset;
}

AVIOContext* SourceFile::MakeIo() {
  if (io_) return io_;
  auto* buf = static_cast<unsigned char*>(av_malloc(kIoBlock));
  if (!buf) return nullptr;
  io_ = avio_alloc_context(buf, kIoBlock, 0, this, &SourceFile::Read, nullptr, &SourceFile::Seek);
  if (!io_) av_free(buf);
  return io_;
}

bool SourceFile::ChangedSinceOpen(const std::string& path, std::string& what) const {
  return fd_ >= 0 && Changed(path, opened_, what);
}

bool SourceFile::Changed(const std::string& path, const struct stat& opened, std::string& what) {
  struct stat named;
  // Device and inode come first, since size and times can be compared only for the same file.
  if (stat(path.c_str(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
    what = "another file took its name";
    return true;
  }
  if (named.st_size != opened.st_size) {
    what = "its size changed from " + std::to_string((long long)opened.st_size) + " to " +
           std::to_string((long long)named.st_size) + " bytes";
    return true;
  }
  if (!SameTimes(named, opened)) {
    what = "it was written to";
    return true;
  }
  return false;
}

}  // namespace kwfs
