// BundleInternal.h: the pieces of the bundle's writer shared by its files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/CheckReport.h"
#include "cli/Json.h"

namespace kwfs::bundle {

// The SHA256SUMS line of one file, as sha256sum writes it: a name holding a
// backslash or a line end is escaped and the line starts with a backslash.
std::string SumsLine(const std::string& sha, const std::string& path);
// Reads SHA256SUMS back into (path, hash) pairs; false at a line that is
// not one.
bool ParseSums(const std::string& text, std::vector<std::pair<std::string, std::string>>& out, std::string& why);

// One player's footage: a playable part of a stream and where it lies.
struct ViewerPart {
  int channel = 0, stream = 0;
  std::string path;  // relative to the bundle
  int64_t start = 0, end = 0;
  int64_t first_pts_ms = 0;  // the media time of the part's first frame
};

// index.html: the check's timeline page of the window, a player per stream
// that follows a click on the timeline, and how to verify the bundle.
std::string ViewerPage(const CheckOptions& opt, const CheckReport& r, const std::vector<ViewerPart>& parts,
                       const Json& summary);

}  // namespace kwfs::bundle
