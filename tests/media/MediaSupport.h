// What the media tests share: a folder of generated recordings, judged
// quietly (the library log goes to the captures, never to the terminal).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "media/MediaCheck.h"
#include "media/MediaLog.h"
#include "Recgen.h"
#include "support/TempDir.h"

namespace mediatest {

inline recgen::Recording Short(double seconds, recgen::Layout layout = recgen::Layout::kIndexAtEnd) {
  recgen::Recording r;
  r.start_ms = recgen::UtcMs(2020, 3, 5, 14, 0, 0);
  r.duration_s = seconds;
  r.layout = layout;
  return r;
}

// Writes `r` to `dir/name`, failing the test when the generator fails.
inline std::string Make(const TempDir& dir, const std::string& name, const recgen::Recording& r) {
  kwfs::media::InstallMediaLog();  // the encoder's chatter goes nowhere
  const std::string path = dir / name;
  std::string err;
  EXPECT_TRUE(recgen::WriteRecording(path, r, &err)) << err;
  return path;
}

inline uint64_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

inline kwfs::media::MediaFacts Judge(const std::string& path, double named_s,
                                     kwfs::media::Level level = kwfs::media::Level::kDefault) {
  kwfs::media::InstallMediaLog();
  kwfs::media::JudgeOptions opt;
  opt.level = level;
  return kwfs::media::JudgeFile(path, named_s, opt);
}

}  // namespace mediatest
