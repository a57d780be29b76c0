// NumberSet.cpp: channel and stream lists as users type them.
#include "cli/NumberSet.h"

#include <cstdlib>

namespace kwfs {
namespace {

// A whole number from 1 to kMax, digits only.
bool ReadNumber(const std::string& s, int& n) {
  // The length limit keeps atoi well inside int. Leading zeros count towards it: "007" reads as 7,
  // "0256" is refused.
  if (s.empty() || s.size() > 3) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  n = std::atoi(s.c_str());
  return n >= 1 && n <= NumberSet::kMax;
}

}  // namespace

NumberSet NumberSet::Of(int n) {
  NumberSet s;
  if (n >= 1 && n <= kMax) {
    s.all_ = false;
    s.bits_[(size_t)n] = true;
  }
  return s;
}

bool NumberSet::Parse(const std::string& text, std::string& err) {
  if (text == "all") {
    *this = NumberSet();
    return true;
  }
  // Pieces are gathered in a local set and copied to the members at the end, so a bad piece late
  // in the list changes nothing.
  std::bitset<kMax + 1> bits;
  size_t at = 0;
  while (true) {
    size_t comma = text.find(',', at);
    std::string piece = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    // Only the first dash splits. "1-2-3" leaves "2-3" as the upper end, which ReadNumber refuses,
    // and "-3" or the empty piece after a trailing comma fails as an empty number.
    size_t dash = piece.find('-');
    int lo = 0, hi = 0;
    bool ok = dash == std::string::npos
                  ? ReadNumber(piece, lo) && (hi = lo, true)
                  : ReadNumber(piece.substr(0, dash), lo) && ReadNumber(piece.substr(dash + 1), hi) && lo <= hi;
    if (!ok) {
      err = "'" + piece + "' is not a number or a range from 1 to 256 (a list: 1,3-4; every one: all)";
      return false;
    }
    for (int n = lo; n <= hi; ++n) bits[(size_t)n] = true;
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  all_ = false;
  bits_ = bits;
  return true;
}

std::vector<int> NumberSet::List() const {
  std::vector<int> out;
  if (all_) return out;
  for (int n = 1; n <= kMax; ++n)
    if (bits_[(size_t)n]) out.push_back(n);
  return out;
}

int NumberSet::Single() const {
  // bits_ means something only while all_ is false, so "all" gives 0 here.
  if (all_ || bits_.count() != 1) return 0;
  for (int n = 1; n <= kMax; ++n)
    if (bits_[(size_t)n]) return n;
  return 0;
}

}  // namespace kwfs
