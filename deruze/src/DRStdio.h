// DRStdio.h: included first by every source that formats text, so that the
// Windows build uses the C99 printf family (standard conversions such as
// %llu and %zu, and vsnprintf returning the full length).
#pragma once

#if defined(_WIN32) && !defined(__USE_MINGW_ANSI_STDIO)
#define __USE_MINGW_ANSI_STDIO 1
#endif

#include <cstdarg>
#include <cstdio>
