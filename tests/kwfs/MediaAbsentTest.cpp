// A build without the media libraries (the Windows build) lists the media
// commands and says plainly, in one line, that they are absent.
#include <gtest/gtest.h>

#include "kwfs/Run.h"

#if !defined(KWFS_HAVE_MEDIA)

TEST(KwfsMediaAbsent, EachMediaCommandSaysSoInOneLine) {
  for (const char* cmd : {"check", "export", "recover"}) {
    kwtest::Result r = kwtest::Kwfs({cmd, "some-root", "--channel", "1"});
    EXPECT_EQ(r.code, 1) << cmd;
    EXPECT_EQ(r.err, "kwfs: the media commands (check, export, recover) are not part of the Windows build\n") << cmd;
    EXPECT_EQ(r.out, "") << cmd;
  }
  EXPECT_NE(kwtest::Kwfs({"--help"}).out.find("export"), std::string::npos);
  EXPECT_NE(kwtest::Kwfs({"--help"}).out.find("check"), std::string::npos);
}

#endif
