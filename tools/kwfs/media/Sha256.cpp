// Sha256.cpp: file digests through libcrypto's EVP interface, read in
// blocks so that memory stays flat for files of any size.
#include "media/Sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <openssl/evp.h>

namespace kwfs {
namespace {

constexpr size_t kBlock = 1 << 20;

}  // namespace

Sha256Stream::Sha256Stream() : ctx_(EVP_MD_CTX_new()), ok_(false) {
  ok_ = ctx_ && EVP_DigestInit_ex((EVP_MD_CTX*)ctx_, EVP_sha256(), nullptr) == 1;
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free((EVP_MD_CTX*)ctx_); }

bool Sha256Stream::Update(const void* data, size_t n) {
  // A failure sticks: once ok_ is false the library is not called again, and HexDigest returns an
  // empty string.
  ok_ = ok_ && EVP_DigestUpdate((EVP_MD_CTX*)ctx_, data, n) == 1;
  return ok_;
}

std::string Sha256Stream::HexDigest() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  std::string out;
  if (!ok_ || EVP_DigestFinal_ex((EVP_MD_CTX*)ctx_, md, &len) != 1) return out;
  ok_ = false;  // ended
  static const char* hex = "0123456789abcdef";
  // High four bits first: the byte 0xA7 becomes "a7", and the 32 bytes of a SHA-256 become 64
  // characters.
  for (unsigned i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

std::string Sha256Hex(const std::string& data) {
  Sha256Stream s;
  // The result can be ignored, since HexDigest is empty after a failed Update.
  s.Update(data.data(), data.size());
  return s.HexDigest();
}

std::string Sha256File(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(fopen(path.c_str(), "rb"), fclose);
  if (!f) return "";
  Sha256Stream sha;
  std::vector<unsigned char> buf(kBlock);
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), f.get())) > 0)
    if (!sha.Update(buf.data(), n)) return "";
  // fread returns 0 at the end and on an error alike; without this test a partly read file would
  // get a digest.
  if (ferror(f.get())) return "";
  return sha.HexDigest();
}

bool Sha256Fd(int fd, std::string& hex, uint64_t& length, std::string& why) {
  Sha256Stream sha;
  std::vector<unsigned char> buf(kBlock);
  length = 0;
  for (;;) {
    // length is both the count of bytes hashed and the next offset, so a short read simply
    // continues from where it stopped.
    ssize_t n = pread(fd, buf.data(), buf.size(), (off_t)length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = strerror(errno);
      return false;
    }
    if (n == 0) break;
    if (!sha.Update(buf.data(), (size_t)n)) {
      why = "cannot compute SHA-256";
      return false;
    }
    length += (uint64_t)n;
  }
  hex = sha.HexDigest();
  if (hex.empty()) why = "cannot compute SHA-256";
  return !hex.empty();
}

Sha256Job::Sha256Job(int fd, Mode mode) : fd_(fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1), mode_(mode) {
  if (fd_ < 0) {
    why_ = strerror(errno);
    // No thread will run, so the job is marked finished here; otherwise Get would wait forever.
    finished_ = true;
    return;
  }
  thread_ = std::thread([this] { Run(); });
}

Sha256Job::Sha256Job(const std::string& path, Mode mode)
    : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)), mode_(mode) {
  if (fd_ < 0) {
    why_ = strerror(errno);
    finished_ = true;
    return;
  }
  thread_ = std::thread([this] { Run(); });
}

Sha256Job::~Sha256Job() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  // The thread is joined before fd_ is looked at: Run closes the descriptor itself and sets it to
  // -1, so it is closed once, here or there.
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
}

void Sha256Job::EndAt(uint64_t length) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    end_known_ = true;
    end_ = length;
  }
  wake_.notify_all();
}

void Sha256Job::WriterDone() {
  {
    // The lock also covers fstat, because Run closes fd_ under it when it ends.
    std::lock_guard<std::mutex> lock(mutex_);
    struct stat st {};
    if (fd_ >= 0 && fstat(fd_, &st) == 0)
      end_known_ = true, end_ = (uint64_t)st.st_size;
    else
      stop_ = true;  // cannot tell the length: the digest is refused
  }
  wake_.notify_all();
}

void Sha256Job::Run() {
  Sha256Stream sha;
  std::vector<unsigned char> buf(kBlock);
  uint64_t at = 0;
  std::string why;
  bool ok = true;
  while (ok) {
    size_t want = buf.size();
    bool known = false;
    uint64_t end = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) {
        ok = false, why = "stopped";
        break;
      }
      // Copied before the read on purpose. If the end becomes known only after an empty read, the
      // loop goes round and reads again, instead of taking bytes written in between for missing
      // ones.
      known = end_known_, end = end_;
    }
    if (mode_ == kGrowing && known) {
      if (at >= end) break;
      // Bytes past the given end are not hashed: with an end of 2500000 and full reads, the blocks
      // are 1048576, 1048576 and 402848 bytes.
      want = (size_t)std::min<uint64_t>(want, end - at);
    }
    ssize_t n = pread(fd_, buf.data(), want, (off_t)at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false, why = strerror(errno);
      break;
    }
    if (n > 0) {
      if (!sha.Update(buf.data(), (size_t)n)) ok = false, why = "cannot compute SHA-256";
      at += (uint64_t)n;
      continue;
    }
    // At the end of what there is.
    if (mode_ == kWhole) break;
    if (known) {
      ok = false, why = "it ends before the length written";
      break;
    }
    // The writer is not done: wait for more, or for its end.
    std::unique_lock<std::mutex> lock(mutex_);
    // Growth of the file is not signalled, so it is polled every 200 microseconds; a stop or a
    // known end wakes the thread at once.
    wake_.wait_for(lock, std::chrono::microseconds(200), [this] { return stop_ || end_known_; });
  }
  std::string hex;
  if (ok && (hex = sha.HexDigest()).empty()) ok = false, why = "cannot compute SHA-256";
  {
    // A finished job holds no descriptor (a reference's digest may be kept
    // for the whole run).
    std::lock_guard<std::mutex> lock(mutex_);
    // The results are set under the same lock as finished_, so a waiter that sees the flag sees
    // all of them. After a failure hex_ is empty and length_ is how far the reading got.
    ok_ = ok, hex_ = hex, why_ = why, length_ = at;
    finished_ = true;
    close(fd_);
    fd_ = -1;
  }
  wake_.notify_all();
}

bool Sha256Job::Get(std::string& hex, uint64_t& length, std::string& why) {
  std::unique_lock<std::mutex> lock(mutex_);
  // For a growing file this blocks until EndAt or WriterDone has been called, unless reading fails
  // first. The results stay in the job, so Get may be called again.
  wake_.wait(lock, [this] { return finished_; });
  hex = hex_, length = length_, why = why_;
  return ok_;
}

std::string Sha256Job::Get() {
  std::string hex, why;
  uint64_t length = 0;
  return Get(hex, length, why) ? hex : "";
}

}  // namespace kwfs
