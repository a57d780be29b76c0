// NumberSet.h
//
// A set of channel or stream numbers, 1 to 256 as the recording names count
// them (C01 is channel 1), read from what a user types: "3", "1,3,4",
// "1-4,9", "all". The empty set given by "all" (or by nothing) holds every
// number.
//
//   NumberSet s;
//   std::string err;
//   if (!s.Parse("1,3-4", err)) ...;   // err: "'1,x' is not ..." (unescaped)
//   s.Has(3);                           // true
#pragma once

#include <bitset>
#include <string>
#include <vector>

namespace kwfs {

class NumberSet {
 public:
  static constexpr int kMax = 256;

  // Every number.
  NumberSet() = default;
  // Exactly one number.
  static NumberSet Of(int n);

  // Reads a list; false (with the reason in `err`, naming the piece that is
  // no number or range from 1 to 256) leaves the set unchanged.
  bool Parse(const std::string& text, std::string& err);

  bool All() const { return all_; }
  bool Has(int n) const { return n >= 1 && n <= kMax && (all_ || bits_[(size_t)n]); }
  // The numbers in ascending order; empty when the set holds every number.
  std::vector<int> List() const;
  // The one number of a set of one, else 0.
  int Single() const;

 private:
  bool all_ = true;
  std::bitset<kMax + 1> bits_;
};

}  // namespace kwfs
