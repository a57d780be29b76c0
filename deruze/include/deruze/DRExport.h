// DRExport.h
//
// DERUZE_API marks what the base library exports: classes whole, and the
// plain functions, which are also declared extern "C" (DERUZE_C_API) so that
// they keep undecorated names in the DLL and the shared object.
//
//   DERUZE_C_API int KWPrintf(const char* fmt, ...);
//   class DERUZE_API CKWString { ... };
#pragma once

#if defined(_WIN32)
#if defined(DERUZE_BUILDING)
#define DERUZE_API __declspec(dllexport)
#else
#define DERUZE_API __declspec(dllimport)
#endif
#else
#define DERUZE_API __attribute__((visibility("default")))
#endif

#define DERUZE_C_API extern "C" DERUZE_API

// printf-style argument checking where the compiler offers it. The library
// formats with the C99 printf family on every platform (on Windows too), so
// the standard conversions (%zu, %lld, PRIu64) are the ones checked.
#if defined(__MINGW32__)
#define DERUZE_PRINTF(fmt_index, first_arg) __attribute__((format(gnu_printf, fmt_index, first_arg)))
#elif defined(__GNUC__) || defined(__clang__)
#define DERUZE_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define DERUZE_PRINTF(fmt_index, first_arg)
#endif
