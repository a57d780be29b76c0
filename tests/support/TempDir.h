// A fresh temporary folder for one test, removed with everything in it.
// Paths use the host separator, and folder texts end with it.
#pragma once

#include <filesystem>
#include <random>
#include <string>

#include "platform/Platform.h"

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::filesystem::path p = base / ("zeravure-" + std::to_string(rd()));
      std::error_code ec;
      if (std::filesystem::create_directory(p, ec)) {
        path_ = p;
        break;
      }
    }
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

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
};
