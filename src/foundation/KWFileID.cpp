// File id text: formatting and reading back, without the C library's
// formatted I/O (file ids are written into every kwfs URI of a search result).
#include <zeravure/KWFileRecords.h>

#include "foundation/FileIdText.h"

#include <cstring>

namespace {

// Widths of IDD, IDP, IDB, IDC, IDS, IDF in the text, in text order.
const int kWidths[6] = {2, 2, 4, 2, 2, 4};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one to `width` hexadecimal digits; null when there is none.
const char* GetHex(const char* p, int width, unsigned* value) {
  unsigned v = 0;
  int n = 0;
  for (int d; n < width && (d = HexValue(p[n])) >= 0; ++n) v = v << 4 | (unsigned)d;
  if (n == 0) return nullptr;
  *value = v;
  return p + n;
}

}  // namespace

int KWFSFileIDFormat(const tag_KWFILEAVID& id, char* out, size_t size) {
  char text[KWFS_FILEID_TEXT_SIZE];
  char* p = kwfid::PutFileIdText(text, id);
  *p = '\0';
  const size_t length = (size_t)(p - text);
  if (out != nullptr && size > 0) {
    const size_t n = length < size - 1 ? length : size - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
  }
  return (int)length;
}

void KWFSFileIDAppend(CKWString& out, const tag_KWFILEAVID& id) {
  char text[KWFS_FILEID_TEXT_SIZE];
  const int length = KWFSFileIDFormat(id, text, sizeof text);
  out.AppendSTR(text, (uint32_t)length);
}

bool KWFSFileIDParse(const char* text, tag_KWFILEAVID& id, const char** end) {
  if (text == nullptr) return false;
  unsigned fields[6];
  const char* p = text;
  for (int i = 0; i < 6; ++i) {
    if (i > 0 && *p++ != '_') return false;
    p = GetHex(p, kWidths[i], &fields[i]);
    if (p == nullptr) return false;
  }
  id.IDD = (uint8_t)fields[0];
  id.IDP = (uint8_t)fields[1];
  id.IDB = (uint16_t)fields[2];
  id.IDC = (uint8_t)fields[3];
  id.IDS = (uint8_t)fields[4];
  id.IDF = (uint16_t)fields[5];
  if (end != nullptr) *end = p;
  return true;
}
