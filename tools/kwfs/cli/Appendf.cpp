// Appendf.cpp: printf-style appending for the report writers, with no
// limit on the length of a line.
#include "cli/Appendf.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace kwfs {

void Appendf(std::string& out, const char* fmt, ...) {
  char buf[1024];
  va_list ap, again;
  va_start(ap, fmt);
  va_copy(again, ap);
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n >= 0 && (size_t)n < sizeof buf) {
    out.append(buf, (size_t)n);
  } else if (n >= 0) {  // a long line, such as a path deep in a tree
    std::vector<char> big((size_t)n + 1);
    vsnprintf(big.data(), big.size(), fmt, again);
    out.append(big.data(), (size_t)n);
  }
  va_end(again);
}

}  // namespace kwfs
