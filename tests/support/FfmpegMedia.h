// Test media made at test time by the ffmpeg command line, as real encoders
// write it (scene-change keyframes, adaptive B-frames, interleaved audio,
// fragmented files), never downloaded. Each file is made once per test
// program and shared by the tests that ask for the same command line.
//
//   if (!testsupport::HaveEncoder("libx264")) GTEST_SKIP() << "no libx264";
//   std::string mp4 = testsupport::FfmpegFile("bframes.mp4",
//       "-f lavfi -i testsrc2=size=320x180:rate=25 -t 4 -c:v libx264 -pix_fmt yuv420p");
//   ASSERT_FALSE(mp4.empty());
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include <unistd.h>

#include "support/TempDir.h"

namespace testsupport {

// True when the ffmpeg command line is there and has this encoder.
inline bool HaveEncoder(const std::string& encoder) {
  static std::map<std::string, bool> known;
  static std::mutex m;
  std::lock_guard<std::mutex> lock(m);
  auto it = known.find(encoder);
  if (it != known.end()) return it->second;
  const std::string cmd = "ffmpeg -hide_banner -encoders 2>/dev/null | grep -qw " + encoder;
  return known[encoder] = std::system(cmd.c_str()) == 0;
}

// The folder of this program's ffmpeg files.
inline std::filesystem::path FfmpegFolder() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path d = TestTmpRoot() / ("ffmpeg-media-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// `name` made by `ffmpeg -v error -y ARGS FOLDER/name` (arguments as the
// shell reads them), once: later calls with the same name give the same
// path. Empty when ffmpeg failed.
inline std::string FfmpegFile(const std::string& name, const std::string& args) {
  static std::map<std::string, std::string> made;
  static std::mutex m;
  std::lock_guard<std::mutex> lock(m);
  auto it = made.find(name);
  if (it != made.end()) return it->second;
  const std::string path = (FfmpegFolder() / name).string();
  const std::string cmd = "ffmpeg -nostdin -v error -y " + args + " '" + path + "'";
  return made[name] = std::system(cmd.c_str()) == 0 ? path : std::string();
}

}  // namespace testsupport
