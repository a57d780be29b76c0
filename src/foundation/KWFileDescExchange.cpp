// The JSON form of a recorded file record.
#include <zeravure/KWFileDesc.h>

#include <cstring>

namespace {

// The CUID field need not hold its zero byte: read at most its 20 bytes.
size_t CuidLength(const char* cuid, size_t max) {
  size_t n = 0;
  while (n < max && cuid[n] != '\0') ++n;
  return n;
}

void WriteTime(IKWJsonNode& node, const char* key, PKTIME packed, uint16_t ms) {
  CKWTime t(&packed, ms);
  node.Exchange(key, t, true);
}

void ReadTime(IKWJsonNode& node, const char* key, PKTIME& packed, uint16_t& ms) {
  CKWTime t;
  if (!node.Exchange(key, t, false)) return;
  packed = t.GetTime();
  ms = t.GetMS();
}

void WriteCuid(IKWJsonNode& node, const tag_KWFILEAVINFO& info) {
  char text[KWFS_CUID_SIZE + 1];
  const size_t n = CuidLength(info.CUID, KWFS_CUID_SIZE);
  std::memcpy(text, info.CUID, n);
  text[n] = '\0';
  const char* value = text;
  node.Exchange("cuid", value, true);
}

// A "cuid" that is absent, null or not a string leaves the field alone.
void ReadCuid(IKWJsonNode& node, tag_KWFILEAVINFO& info) {
  const char* value = nullptr;
  if (!node.Exchange("cuid", value, false) || value == nullptr) return;
  std::memset(info.CUID, 0, sizeof info.CUID);
  std::memcpy(info.CUID, value, CuidLength(value, KWFS_CUID_SIZE - 1));
}

}  // namespace

bool CKWFileDesc::Exchange(tag_KWFILEAVINFO& info, IKWJsonNode& node, bool save) {
  // The file id is placed by the storage engine: a node may set it, but the
  // record's id never goes out.
  node.Exchange("id", &info.id, (uint32_t)sizeof info.id, false);
  node.Exchange("v", info.CodecV, save);
  node.Exchange("a", info.CodecA, save);
  node.Exchange("w", info.Width, save);
  node.Exchange("h", info.Height, save);
  node.Exchange("f", info.Freq, save);
  node.Exchange("len", info.Length, save);
  node.Exchange("type", info.Type, save);
  static_assert(offsetof(tag_KWFILEAVINFO, Flag2) == offsetof(tag_KWFILEAVINFO, Flag) + 2,
                "\"flag\" carries both flag words as one block");
  node.Exchange("flag", &info.Flag, 4u, save);
  if (save) {
    WriteTime(node, "tms", info.TimeStart, info.MSStart);
    WriteTime(node, "tme", info.TimeStop, info.MSStop);
    WriteCuid(node, info);
  } else {
    ReadCuid(node, info);
    ReadTime(node, "tms", info.TimeStart, info.MSStart);
    ReadTime(node, "tme", info.TimeStop, info.MSStop);
  }
  return true;
}
