// The manual in docs/kwfs.md shows the help texts of the program as they
// are: every console block that runs `kwfs ... --help` must hold exactly
// what the built program prints for it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kwfs/HelpOptions.h"
#include "kwfs/Run.h"

namespace {

struct HelpBlock {
  std::vector<std::string> args;  // after "kwfs"
  std::string shown;              // the block's text after the command line
};

std::vector<HelpBlock> HelpBlocks(const std::string& manual) {
  std::vector<HelpBlock> out;
  const std::string open = "```console\n$ kwfs ";
  for (size_t at = manual.find(open); at != std::string::npos; at = manual.find(open, at + 1)) {
    size_t line_end = manual.find('\n', at + open.size());
    std::string command = manual.substr(at + open.size(), line_end - at - open.size());
    if (command.size() < 6 || command.compare(command.size() - 6, 6, "--help") != 0) continue;
    size_t close = manual.find("```\n", line_end + 1);
    if (close == std::string::npos) continue;
    HelpBlock b;
    std::istringstream words(command);
    for (std::string w; words >> w;) b.args.push_back(w);
    b.shown = manual.substr(line_end + 1, close - line_end - 1);
    out.push_back(b);
  }
  return out;
}

TEST(KwfsManual, HelpTextsShownAreThoseOfTheProgram) {
  std::ifstream in(std::string(ZERAVURE_SOURCE_DIR) + "/docs/kwfs.md");
  ASSERT_TRUE(in) << "docs/kwfs.md is missing";
  std::stringstream text;
  text << in.rdbuf();
  std::vector<HelpBlock> blocks = HelpBlocks(text.str());
  bool top = false, scan = false;
  for (const HelpBlock& b : blocks) {
#if !defined(KWFS_HAVE_MEDIA)
    // A build without the media libraries lists the media commands but
    // has no options of theirs to show.
    const std::string& cmd = b.args.front();
    if (kwtest::IsMediaCommand(cmd)) continue;
#endif
    top |= b.args == std::vector<std::string>{"--help"};
    scan |= b.args == std::vector<std::string>{"scan", "--help"};
    kwtest::Result r = kwtest::Kwfs(b.args);
    EXPECT_EQ(r.code, 0) << "kwfs " << testing::PrintToString(b.args);
    EXPECT_EQ(r.out, b.shown) << "the manual's block for kwfs " << testing::PrintToString(b.args)
                              << " differs from the program's output";
  }
  EXPECT_TRUE(top) << "the manual shows no `kwfs --help`";
  EXPECT_TRUE(scan) << "the manual shows no `kwfs scan --help`";
}

}  // namespace
