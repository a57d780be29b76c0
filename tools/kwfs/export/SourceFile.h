// SourceFile.h
//
// One source of an export while it is read: opened once, and that one open
// file serves everything: the judge reads it by a name that reaches exactly
// it, the remux reads it through libavformat's custom I/O in large blocks,
// and a thread of its own hashes it at the same time on another core. At
// the end the path is compared with what was opened: another file put in
// its place, or the same file grown, cut or written to, is reported.
//
//   SourceFile f;
//   if (!f.Open(path, why)) leave_out(why);
//   f.StartHash();
//   JudgeFile(f.JudgePath(), ...);  AVIOContext* io = f.MakeIo();  ...
//   std::string sha = f.FinishHash();
//   if (f.ChangedSinceOpen(path)) report();
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include <sys/stat.h>

struct AVIOContext;

namespace kwfs {

class SourceFile {
 public:
  SourceFile() = default;
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // Opens `path` for reading. Anything but a regular file (a FIFO, a device,
  // a socket, a folder) is refused without blocking ("not a regular file").
  // False with the reason; "interrupted" when a signal of fs/Interrupt.h
  // came while the open waited for another program's lease on the file.
  // Without `wait`, such a file is not waited for: false, with `*held`
  // set.
  bool Open(const std::string& path, std::string& why, bool wait = true, bool* held = nullptr);

  // A name that opens exactly this file (the open handle's own name below
  // /proc on Linux; the path elsewhere).
  const std::string& JudgePath() const { return judge_path_; }

  // Starts hashing the whole file on another thread.
  void StartHash();
  // Waits for the hash: lowercase hex SHA-256 of every byte the file held
  // when it was read; empty when it could not be read or was interrupted.
  std::string FinishHash();

  // A reader for avformat_open_input (AVFormatContext::pb, with
  // AVFMT_FLAG_CUSTOM_IO); freed with the SourceFile. Null when out of memory.
  AVIOContext* MakeIo();

  // Bytes read by the remux so far.
  uint64_t BytesRead() const { return read_; }

  // True when `path` is no longer the file opened, or the file's size or
  // time of change differs from when it was opened; `what` says how.
  bool ChangedSinceOpen(const std::string& path, std::string& what) const;

  // What the file was when opened, to be compared with `path` again later
  // (after the whole export) by Changed.
  const struct stat& Identity() const { return opened_; }
  static bool Changed(const std::string& path, const struct stat& opened, std::string& what);

 private:
  static int Read(void* self, uint8_t* buf, int size);
  static int64_t Seek(void* self, int64_t offset, int whence);

  int fd_ = -1;
  struct stat opened_ {};
  std::string judge_path_;
  AVIOContext* io_ = nullptr;
  int64_t pos_ = 0;
  uint64_t read_ = 0;
  std::thread hasher_;
  std::string sha256_;
};

}  // namespace kwfs
