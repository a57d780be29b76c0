// The media commands and the program without the media libraries. On the
// native build kwfs hands a media command to kwfs-media and loads none of
// the media libraries for any other command; a build without them (the
// Windows build) lists the media commands and says plainly, in one line,
// that they are absent.
#include <gtest/gtest.h>

#include <filesystem>

#include "kwfs/Run.h"

#if defined(KWFS_HAVE_MEDIA)

// The shared objects the dynamic loader opened for one run, from its own
// account on standard error.
std::string LoadedLibraries(const std::vector<std::string>& args) {
  return kwtest::Kwfs(args, {"env", "LD_DEBUG=libs"}).err;
}

TEST(KwfsMediaProgram, OnlyMediaCommandsLoadTheMediaLibraries) {
  std::string root = kwtest::TempDir("media-program");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"scan", root}, {"name", "C01S01-20200305T140000Z0600S-T.mp4"}, {"--help"}}) {
    std::string loaded = LoadedLibraries(args);
    EXPECT_NE(loaded.find("libzeravure"), std::string::npos) << args[0] << ": the loader said nothing";
    EXPECT_EQ(loaded.find("libavformat"), std::string::npos) << args[0];
  }
  // A media command runs in kwfs-media, global options before it or not.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check", root}, {"--color", "never", "check", root}}) {
    EXPECT_NE(LoadedLibraries(args).find("libavformat"), std::string::npos) << args[0];
    kwtest::Result r = kwtest::Kwfs(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("checked 0 files"), std::string::npos) << r.out;
  }
}

// The hand-over keeps what the media program says and its exit status:
// "kwfs help check" is its help of check, and a failure its status.
TEST(KwfsMediaProgram, TheMediaProgramAnswersInFull) {
  kwtest::Result help = kwtest::Kwfs({"help", "check"});
  EXPECT_EQ(help.code, 0) << help.err;
  EXPECT_EQ(help.out, kwtest::Kwfs({"check", "--help"}).out);
  EXPECT_NE(help.out.find("Usage: kwfs check"), std::string::npos) << help.out;
  EXPECT_NE(LoadedLibraries({"help", "check"}).find("libavformat"), std::string::npos);
  std::string gone = kwtest::TempDir("media-program-status") + "/gone";
  kwtest::Result r = kwtest::Kwfs({"check", gone});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;
}

TEST(KwfsMediaProgram, AMissingMediaProgramIsNamed) {
  namespace fs = std::filesystem;
  std::string dir = kwtest::TempDir("media-program-alone");
  fs::copy_file(KWFS_EXE, dir + "/kwfs");
  kwtest::Result r = kwtest::Kwfs({"check", dir}, {"sh", "-c", "shift; exec " + dir + "/kwfs \"$@\"", "sh"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("kwfs: the media commands need kwfs-media"), std::string::npos) << r.err;
}

#endif

#if !defined(KWFS_HAVE_MEDIA)

TEST(KwfsMediaAbsent, EachMediaCommandSaysSoInOneLine) {
  for (const char* cmd : {"check", "export", "recover", "bundle", "verify", "at", "serve"}) {
    kwtest::Result r = kwtest::Kwfs({cmd, "some-root", "--channel", "1"});
    EXPECT_EQ(r.code, 1) << cmd;
    EXPECT_EQ(r.err,
              "kwfs: the media commands (check, export, recover, bundle, verify, at, serve) are not part of the "
              "Windows build\n")
        << cmd;
    EXPECT_EQ(r.out, "") << cmd;
  }
  EXPECT_NE(kwtest::Kwfs({"--help"}).out.find("export"), std::string::npos);
  EXPECT_NE(kwtest::Kwfs({"--help"}).out.find("check"), std::string::npos);
}

#endif
