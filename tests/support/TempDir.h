// A fresh temporary folder for one test, removed with everything in it when
// the object goes (unless kept for a person to look at). Folders lie below the build's test folder
// (ZERAVURE_TEST_TMP, which CTest sets, else <build>/test-tmp), so that a
// test leaves nothing in the system's temporary folder and a failed run's
// leftovers are found in the build.
//
//   TempDir dir("disk");
//   KWFSCreateFolder((dir / "video/20200305/").c_str());   // '/' becomes the host separator
//
// On Windows (under wine) a host path of the build becomes the same path on
// drive Z:, the host's root there.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "platform/Platform.h"

namespace testsupport {

// A path of the build as the test program sees it: on Windows a path from
// the host's root ("/work/...") becomes "Z:\work\...".
inline std::string NativePath(const std::string& p) {
#if defined(_WIN32)
  if (!p.empty() && p[0] == '/') {
    std::string w = "Z:" + p;
    for (char& c : w)
      if (c == '/') c = '\\';
    return w;
  }
#endif
  return p;
}

// The folder that holds the tests' temporary folders, made when missing.
inline std::filesystem::path TestTmpRoot() {
  const char* base = std::getenv("ZERAVURE_TEST_TMP");
  std::filesystem::path root = NativePath(base ? base : ZERAVURE_BINARY_DIR "/test-tmp");
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  return root;
}

}  // namespace testsupport

class TempDir {
 public:
  // A new, empty folder named after `tag` and a random number. CTest runs
  // tests as processes of their own, at once: the name is made unique by
  // creating it. When no folder can be made the program stops, rather than
  // let a test write below an empty path.
  explicit TempDir(const std::string& tag = "zeravure") {
    std::random_device rd;
    const std::filesystem::path root = testsupport::TestTmpRoot();
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::filesystem::path p = root / (tag + "-" + std::to_string(rd()));
      std::error_code ec;
      if (std::filesystem::create_directory(p, ec)) {
        path_ = p;
        return;
      }
    }
    std::fprintf(stderr, "cannot make a temporary folder below %s\n", root.string().c_str());
    std::abort();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty() && !keep_) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Leaves the folder and what it holds in place when the object goes, for
  // a person to look at after the run.
  void Keep() { keep_ = true; }

  // The folder, without a final separator.
  std::string path() const { return path_.string(); }
  // The folder, ending with the separator.
  std::string str() const { return path_.string() + kwplat::kSeparator; }
  // A path below the folder; '/' in `rel` becomes the host separator.
  std::string operator/(const std::string& rel) const {
    std::string out = str();
    for (char c : rel) out += c == '/' ? kwplat::kSeparator : c;
    return out;
  }

 private:
  std::filesystem::path path_;
  bool keep_ = false;
};
