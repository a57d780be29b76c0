// FileIdText.h
//
// The text of a file id, "DD_PP_BBBB_CC_SS_FFFF" in lower-case hexadecimal,
// written in place without a terminating zero: the URI of every descriptor
// carries one, so the URI builder writes it in the same pass as the rest.
//
//   char* p = kwfid::PutFileIdText(out, id);   // out + 21
#pragma once

#include <zeravure/KWFileRecords.h>

namespace kwfid {

// Characters of the text, the zero not counted.
constexpr int kFileIdTextLength = KWFS_FILEID_TEXT_SIZE - 1;

inline char* PutHexDigits(char* p, unsigned value, int width) {
  static const char kHexDigits[] = "0123456789abcdef";
  for (int i = width - 1; i >= 0; --i) {
    p[i] = kHexDigits[value & 15];
    value >>= 4;
  }
  return p + width;
}

// Writes the kFileIdTextLength characters of `id`'s text at `p` and returns
// the position after them.
inline char* PutFileIdText(char* p, const tag_KWFILEAVID& id) {
  p = PutHexDigits(p, id.IDD, 2);
  *p++ = '_';
  p = PutHexDigits(p, id.IDP, 2);
  *p++ = '_';
  p = PutHexDigits(p, id.IDB, 4);
  *p++ = '_';
  p = PutHexDigits(p, id.IDC, 2);
  *p++ = '_';
  p = PutHexDigits(p, id.IDS, 2);
  *p++ = '_';
  return PutHexDigits(p, id.IDF, 4);
}

}  // namespace kwfid
