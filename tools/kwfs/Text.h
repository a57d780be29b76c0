// Text.h
//
// printf-style appending to a std::string, for the report writers.
#pragma once

#include <string>

namespace kwfs {

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void Appendf(std::string& out, const char* fmt, ...);

}  // namespace kwfs
