// KWResult.h
//
// Result codes. Operations that can fail return a signed 32-bit code: 0 for
// success, one of the negative codes below for failure. A few operations
// return bool instead; their headers say so.
#pragma once

#include <cstdint>

inline constexpr int32_t KWFS_OK = 0;  // success
inline constexpr int32_t KWFS_ERR_FAIL =
    -1;  // failed: not in / already in a list, a failed sub-step, nothing to cut, no value set
inline constexpr int32_t KWFS_ERR_PARAM =
    -4;  // null or empty argument, index out of range, text lacking a required part, not a smart frame
inline constexpr int32_t KWFS_ERR_HANDLE = -5;      // no device object
inline constexpr int32_t KWFS_ERR_NOMEM = -6;       // no memory for a working copy
inline constexpr int32_t KWFS_ERR_NOOBJ = -7;       // a smart object without its record or frame
inline constexpr int32_t KWFS_ERR_UNSUPPORT = -10;  // a scheme other than kwfs, or an operation that is not offered
inline constexpr int32_t KWFS_ERR_NOTIMPL = -20;    // a search kind that the class does not fill
inline constexpr int32_t KWFS_ERR_NULLREC = -21;    // no record to build a name from
inline constexpr int32_t KWFS_ERR_DISKFULL = -22;   // the volume has less than 300 MiB free
inline constexpr int32_t KWFS_ERR_MKDIR = -23;      // creating a folder failed
