// The cross build has no media libraries: its media test program says so.
#include <gtest/gtest.h>

#ifndef KWFS_HAVE_MEDIA
TEST(Media, AbsentFromThisBuild) { GTEST_SKIP() << "this build has no libavformat: the media reading is left out"; }
#endif
