// KWFileDescText.h
//
// Text pieces shared by the file descriptor and the stream file name
// functions.
#pragma once

#include <cstddef>

class CKWString;

namespace kwfd {

// Appends the `n` characters at `p`. Appending nothing is a no-op: the base
// library reads a length of 0 as "the whole rest of the text", which would
// turn an empty piece into everything after it.
void AppendPiece(CKWString& out, const char* p, size_t n);

// The text of a URI that may be null; never null itself.
inline const char* TextOrEmpty(const char* s) { return s ? s : ""; }

}  // namespace kwfd
