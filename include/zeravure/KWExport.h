// KWExport.h
//
// ZERAVURE_API marks what the library exports: classes whole, and the plain
// functions, which are also declared extern "C" (ZERAVURE_C_API) so that they
// keep undecorated names in the DLL and the shared object.
//
//   ZERAVURE_C_API int32_t KWFSCreateFolder(const char* path);
//   class ZERAVURE_API CKWFileDesc { ... };
//
// No exception crosses the library's boundary. Every exported function,
// constructor and operator reports failure, running out of memory included,
// through its documented result or the state it leaves (a return code, a
// null pointer, an empty object), never by throwing; callers need no try
// block around the library.
#pragma once

#if defined(_WIN32)
#if defined(ZERAVURE_BUILDING)
#define ZERAVURE_API __declspec(dllexport)
#else
#define ZERAVURE_API __declspec(dllimport)
#endif
#else
#define ZERAVURE_API __attribute__((visibility("default")))
#endif

#define ZERAVURE_C_API extern "C" ZERAVURE_API
