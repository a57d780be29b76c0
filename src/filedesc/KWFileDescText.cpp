/*
 * Appends counted text to a CKWString, skipping empty pieces.
 */
#include "filedesc/KWFileDescText.h"

#include <deruze/deruze.h>

#include <cstdint>
#include <limits>

namespace kwfd {

void AppendPiece(CKWString& out, const char* p, size_t n) {
  if (p == nullptr || n == 0) return;
  // Uncapped, a length of 2^32 would narrow to 0 below.
  if (n > std::numeric_limits<uint32_t>::max()) n = std::numeric_limits<uint32_t>::max();
  out.AppendSTR(p, static_cast<uint32_t>(n));
}

}  // namespace kwfd
