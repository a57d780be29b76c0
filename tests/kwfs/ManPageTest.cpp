// The manual page: docs/man/kwfs.1 is made from docs/man/kwfs.1.md and kept
// in the tree; it must be the page of the source as it is now, and the
// source must list, command by command, exactly the options that the built
// program's --help lists, each with a value where the program takes one.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "kwfs/HelpOptions.h"
#include "kwfs/Run.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What a part of the page lists: each option name, and whether the page
// shows a value after it.
using Listed = std::map<std::string, bool>;

struct Page {
  Listed global;                          // "# GLOBAL OPTIONS"
  std::map<std::string, Listed> command;  // "## kwfs CMD ..." below "# COMMANDS"
};

// Options are the terms of definition lists: lines that open with a bold
// option name ("**-o**, **--out** *OUT*").
Page ParsePage(const std::string& md) {
  Page p;
  Listed* into = nullptr;
  const std::regex option(R"(\*\*(-{1,2}[A-Za-z0-9][A-Za-z0-9-]*)\*\*( *\*[^*])?)");
  for (const std::string& line : kwtest::Lines(md)) {
    if (line.rfind("# ", 0) == 0) {
      into = line == "# GLOBAL OPTIONS" ? &p.global : nullptr;
    } else if (line.rfind("## kwfs ", 0) == 0) {
      std::stringstream words(line.substr(8));
      std::string name;
      words >> name;
      into = &p.command[name];
    } else if (into && line.rfind("**-", 0) == 0) {
      for (std::sregex_iterator m(line.begin(), line.end(), option), end; m != end; ++m)
        (*into)[(*m)[1].str()] = (*m)[2].matched;
    }
  }
  return p;
}

// The help's options as the page should list them; -h and --help only once,
// among the global options.
Listed FromHelp(const std::vector<std::string>& args, bool with_help) {
  Listed out;
  for (const kwtest::HelpOption& o : kwtest::HelpOptions(args))
    for (const std::string& n : o.names) {
      if (!with_help && (n == "-h" || n == "--help")) continue;
      // A short and a long name share one value, shown after the long one.
      out[n] = n == o.names.back() && o.takes_value;
    }
  return out;
}

TEST(KwfsManPage, ListsExactlyTheOptionsOfEachCommandsHelp) {
  std::string md = Read(std::string(ZERAVURE_SOURCE_DIR) + "/docs/man/kwfs.1.md");
  ASSERT_FALSE(md.empty()) << "docs/man/kwfs.1.md is missing";
  Page page = ParsePage(md);

  EXPECT_EQ(page.global, FromHelp({}, true)) << "the page's global options differ from kwfs --help";
  std::vector<std::string> commands = kwtest::HelpCommands();
  ASSERT_GE(commands.size(), 5u) << "kwfs --help lists too few commands";
  for (const std::string& c : commands) {
    ASSERT_TRUE(page.command.count(c)) << "the page has no section `## kwfs " << c << "`";
    if (!kwtest::OptionsShown(c)) continue;
    EXPECT_EQ(page.command[c], FromHelp({c}, false))
        << "the page's options of `kwfs " << c << "` (name: takes a value) differ from its --help";
  }
  for (const auto& [name, listed] : page.command)
    EXPECT_NE(std::find(commands.begin(), commands.end(), name), commands.end())
        << "the page has a section for `kwfs " << name << "`, which the program does not offer";
}

#if !defined(_WIN32)
std::string Sha256Of(const std::string& path) {
  FILE* p = popen(("sha256sum '" + path + "'").c_str(), "r");
  if (!p) return "";
  char buf[65] = {};
  size_t n = fread(buf, 1, 64, p);
  pclose(p);
  return std::string(buf, n);
}

TEST(KwfsManPage, PageIsThatOfItsSourceAndVersion) {
  std::string dir = std::string(ZERAVURE_SOURCE_DIR) + "/docs/man/";
  std::string page = Read(dir + "kwfs.1");
  ASSERT_FALSE(page.empty()) << "docs/man/kwfs.1 is missing";
  std::string hash = Sha256Of(dir + "kwfs.1.md");
  ASSERT_EQ(hash.size(), 64u);
  std::string first = page.substr(0, page.find('\n'));
  EXPECT_NE(first.find("(sha256 " + hash + ")"), std::string::npos)
      << "docs/man/kwfs.1 was not made from the current docs/man/kwfs.1.md: run scripts/make-man.sh";

  kwtest::Result v = kwtest::Kwfs({"--version"});
  ASSERT_EQ(v.code, 0);
  std::string version = v.out.substr(0, v.out.find('\n'));  // "kwfs 1.0.0"
  std::smatch th;
  ASSERT_TRUE(std::regex_search(page, th, std::regex(R"(\n\.TH [^\n]*)")));
  EXPECT_NE(th.str().find("\"" + version + "\""), std::string::npos)
      << "the page's title line " << th.str() << " does not name " << version << ": run scripts/make-man.sh";
}
#endif

}  // namespace
