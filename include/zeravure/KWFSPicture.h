// KWFSPicture.h
//
// Writes the picture of a media packet to a file: a JPEG frame (codec 3) as
// it is, an uncompressed 24-bit frame (codec 35) as a BMP file.
//
//   if (KWFSPictureSave("/data/snap/cam1.bmp", packet) != 0) { /* not saved */ }
//
// The BMP file is the standard 14-byte file header and 40-byte information
// header, then the rows bottom-up, each of 3 x width bytes padded with zeros
// to a multiple of 4. The three bytes of a pixel keep the packet's order.
#pragma once

#include <zeravure/KWExport.h>
#include <deruze/deruze.h>

#include <cstdint>

// Saves the packet's picture to `path`, creating or truncating the file.
// 0 when the whole file was written and closed.
// KWFS_ERR_PARAM: a null path or packet, or a codec 35 frame whose data is shorter than
//     width x 3 x height bytes or whose BMP file would pass the 32-bit size
//     of its header; no file is opened then.
// KWFS_ERR_UNSUPPORT: a codec other than 3 and 35; no file is opened.
// KWFS_ERR_FAIL: the file cannot be opened, or a write or the close failed (the partly
//     written file stays).
// The packet is only read; its references are the caller's.
ZERAVURE_C_API int32_t KWFSPictureSave(const char* path, CPacket* packet);

// Loading pictures is not offered: always KWFS_ERR_UNSUPPORT; neither argument is touched.
ZERAVURE_C_API int32_t KWFSPictureLoad(const char* path, CPacket** packet);
