// Sha256.h
//
// SHA-256 of a file, as lowercase hex, through OpenSSL's libcrypto: the
// manifests of exports name every file they used and wrote by it, so that
// whoever receives the footage can check it.
//
// A digest takes a core for about as long as a copy of the same bytes from
// the page cache takes, so the commands that hash what they read or write
// take the digests on threads of their own, beside the work that reads the
// same bytes (the page cache serves both):
//
//   Sha256Job in(input_fd);               // begun at once, on its own descriptor
//   Sha256Job out(output_fd, Sha256Job::kGrowing);  // follows a file being written
//   ... write the output ...
//   out.EndAt(written);                   // the writer is done: the file's length
//                                         // (or out.WriterDone(): its length now)
//   std::string hex, why;
//   uint64_t length = 0;
//   if (!in.Get(hex, length, why)) fail(why);
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace kwfs {

// SHA-256 fed piece by piece.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  // False once the library has failed; the digest is then empty.
  bool Update(const void* data, size_t n);
  std::string HexDigest();  // lowercase hex, or empty; ends the stream

 private:
  void* ctx_;
  bool ok_;
};

// The digest of `data`.
std::string Sha256Hex(const std::string& data);

// The digest of the whole file; empty when it cannot be read.
std::string Sha256File(const std::string& path);

// The digest of the bytes of the file open as `fd`, read from its start
// with pread (the descriptor's offset is left alone); false with the reason.
bool Sha256Fd(int fd, std::string& hex, uint64_t& length, std::string& why);

// One file's digest taken on a thread of its own, begun when made. The job
// reads through a duplicate of the descriptor it is given (open for
// reading: a writer's descriptor must be O_RDWR), so the caller
// may close its own at any time. A job not waited for is stopped when
// destroyed.
class Sha256Job {
 public:
  enum Mode {
    kWhole,    // the file as it is: read to its end
    kGrowing,  // a file still being written: read as it grows, to the length EndAt gives
  };
  explicit Sha256Job(int fd, Mode mode = kWhole);
  // The file at `path` (a writer's own path, such as /proc/self/fd/N).
  explicit Sha256Job(const std::string& path, Mode mode = kWhole);
  ~Sha256Job();
  Sha256Job(const Sha256Job&) = delete;
  Sha256Job& operator=(const Sha256Job&) = delete;

  // kGrowing: the writer is done and the file is `length` bytes long; the
  // job reads to there and ends (a file that ends short of it is an error).
  void EndAt(uint64_t length);
  // kGrowing: the writer is done; the job reads to the file's end as it is
  // now.
  void WriterDone();

  // Waits for the digest and the length hashed; false with the reason.
  bool Get(std::string& hex, uint64_t& length, std::string& why);
  // The digest, or empty when the file could not be read.
  std::string Get();

 private:
  void Run();

  int fd_ = -1;
  Mode mode_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false, end_known_ = false, finished_ = false, ok_ = false;
  uint64_t end_ = 0, length_ = 0;
  std::string hex_, why_;
  std::thread thread_;
};

}  // namespace kwfs
