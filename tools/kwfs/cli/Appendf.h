// Appendf.h
//
// printf-style appending to a std::string, for the report writers.
#pragma once

#include <string>

namespace kwfs {

// The runtime's printf is the C99 one in every build (mingw's included).
#if defined(__MINGW32__)
__attribute__((format(gnu_printf, 2, 3)))
#elif defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void Appendf(std::string& out, const char* fmt, ...);

}  // namespace kwfs
