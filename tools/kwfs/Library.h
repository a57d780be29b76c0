// Library.h
//
// The library headers the tool is built on, and which of the later pieces
// this build has. A piece that is missing leaves its command reporting so.
#pragma once

#include <zeravure/zeravure.h>

#if __has_include(<zeravure/KWFileDescList.h>)
#include <zeravure/KWFileDescList.h>
#define KWFS_HAVE_DESCRIPTORS 1
#else
#define KWFS_HAVE_DESCRIPTORS 0
#endif

#if __has_include(<zeravure/KWFSPicture.h>)
#include <zeravure/KWFSPicture.h>
#define KWFS_HAVE_PICTURE_SAVE 1
#else
#define KWFS_HAVE_PICTURE_SAVE 0
#endif
