// kwfs usage, name, disk and uri, run as a program.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <zeravure/zeravure.h>

#include <cstring>

#include <algorithm>
#include <filesystem>
#include <map>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "Run.h"

using kwtest::Kwfs;
using Json = nlohmann::json;

namespace {

// The commands that read recording trees, each with the arguments it needs
// besides the ROOT and the values under test. A command that reads trees
// adds its row here; the tables below then run for it too.
struct TreeCommand {
  // The command word as typed. It picks the help text that Takes searches and goes into the
  // expected "Try 'kwfs NAME --help'" line, so it must be spelled as the program spells it.
  const char* name;
  // A plain function pointer, so a lambda stored here cannot capture anything. What a row needs
  // besides its two parameters has to have static storage, as the output folder in TreeCommands
  // has.
  std::vector<std::string> (*args)(const std::string& root, const std::vector<std::string>& values);
};

// The first list is taken by value, so each caller gets its own list to extend: With({"scan", r},
// {"--tz", "UTC"}) gives scan, r, --tz, UTC.
std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& values) {
  a.insert(a.end(), values.begin(), values.end());
  return a;
}

#if defined(KWFS_HAVE_MEDIA)
// Compares whole words, so an option written as "--from=..." is not found and its default would be
// added as well. Rows that rely on this must pass the option and its value as two words.
bool Has(const std::vector<std::string>& values, const char* option) {
  return std::find(values.begin(), values.end(), option) != values.end();
}
#endif

// Builds a fresh list at each call, with the rows in the same order each time.
// ARemovedWorkingFolder depends on that order when it matches results to commands by index.
std::vector<TreeCommand> TreeCommands() {
  std::vector<TreeCommand> cmds = {
      {"scan",
       [](const std::string& r, const std::vector<std::string>& v) {
         return With({"scan", r}, v);
       }},
  };
#if defined(KWFS_HAVE_MEDIA)
  // Static for two reasons: the lambdas below can name it without a capture, and the folder is
  // made once however many tests ask for the list.
  static const std::string out = kwtest::TempDir("bad-values-out");
  cmds.push_back({"check", [](const std::string& r, const std::vector<std::string>& v) {
                    return With({"check", r}, v);
                  }});
  cmds.push_back({"export", [](const std::string& r, const std::vector<std::string>& v) {
                    // The values under test go in first, then defaults only for the options they
                    // leave out. {"--channel", "0"} becomes export r --channel 0 --stream 1 plus
                    // the window and -o, so the bad channel is the one thing to refuse and no
                    // option is given twice.
                    std::vector<std::string> a = With({"export", r}, v);
                    for (const char* o : {"--channel", "--stream"})
                      if (!Has(v, o)) a.insert(a.end(), {o, "1"});
                    // The default window is one hour, 14:00 to 15:00. A row that spoils --from
                    // still gets a good --to, and the row with both ends in the wrong order gets
                    // neither default, so its own pair reaches the command.
                    if (!Has(v, "--from")) a.insert(a.end(), {"--from", "2020-03-05T14:00:00"});
                    if (!Has(v, "--to")) a.insert(a.end(), {"--to", "2020-03-05T15:00:00"});
                    a.insert(a.end(), {"-o", out + "/e.mp4"});
                    return a;
                  }});
  // No channel or window is filled in for this command; only the output folder is added, ahead of
  // the values under test.
  cmds.push_back({"recover", [](const std::string& r, const std::vector<std::string>& v) {
                    return With({"recover", r, "-o", out + "/recovered"}, v);
                  }});
  cmds.push_back({"bundle", [](const std::string& r, const std::vector<std::string>& v) {
                    std::vector<std::string> a = With({"bundle", r}, v);
                    // Unlike the export row, this one supplies no --stream. A --stream case
                    // reaches the command only if its help lists that option.
                    if (!Has(v, "--channel")) a.insert(a.end(), {"--channel", "1"});
                    if (!Has(v, "--from")) a.insert(a.end(), {"--from", "2020-03-05T14:00:00"});
                    if (!Has(v, "--to")) a.insert(a.end(), {"--to", "2020-03-05T15:00:00"});
                    a.insert(a.end(), {"-o", out + "/bundle"});
                    return a;
                  }});
#endif
  return cmds;
}

// Whether `command`'s help lists `option`.
bool Takes(const char* command, const std::string& option) {
  // Kept for the whole run of the test program, so a command's help is normally fetched once
  // although every table row asks about it.
  static std::map<std::string, std::string> help;
  // Looking up a new command inserts an empty string, which the next line reads as "not fetched
  // yet". Filling it through the reference stores it in the map.
  std::string& h = help[command];
  if (h.empty()) h = Kwfs({command, "--help"}).out;
  // The option must follow a space or a comma and end at a space, so "--min" is not found in "
  // --min-gap ". Help that put "=" or a line end right after an option would count as not listing
  // it, and the cases for it would then be skipped without a failure.
  return h.find(" " + option + " ") != std::string::npos || h.find("," + option + " ") != std::string::npos;
}

// Bad roots and bad values: the same refusal, with the option named, from
// every command that reads trees; a value holding control bytes comes back
// escaped, never raw.
TEST(KwfsTrees, BadRootsAndValues) {
  struct Case {
    std::vector<std::string> values;  // the first names the option; empty: the root is what is bad
    int code;
    // Text that standard error must contain. For the colour sequence row it is the escaped
    // spelling, a backslash followed by x1b, and not the control byte itself.
    const char* err;
  };
  // The folder itself is the root for the bad values, so that the value is what gets refused. Its
  // child "missing", which nothing here creates, is the bad root.
  const std::string d = kwtest::TempDir("bad");
  // Some dates have the right form but do not exist: month 13, 30 February in the leap year 2020
  // and 29 February in 2021. When --to comes before --from, the message must blame --to.
  const Case cases[] = {
      {{"--channel", "0"}, 1, "--channel"},
      {{"--channel", "x"}, 1, "--channel"},
      {{"--stream", "0"}, 1, "--stream"},
      {{"--type", "Q"}, 1, "--type"},
      {{"--min-gap", "-3"}, 1, "--min-gap"},
      {{"--min-gap", "nan"}, 1, "--min-gap"},
      {{"--summary", "week"}, 1, "--summary"},
      {{"--tz", "Nowhere/Atlantis"}, 1, "--tz"},
      {{"--tz", "+25:00"}, 1, "--tz"},
      {{"--from", "yesterday"}, 1, "--from"},
      {{"--from", "2020-13-01T00:00:00"}, 1, "--from"},
      {{"--from", "2020-02-30T00:00:00"}, 1, "--from"},
      {{"--to", "2021-02-29T00:00:00"}, 1, "--to"},
      {{"--from", "2020-03-05T14:00:00", "--to", "2020-03-05T13:00:00"}, 1, "--to"},
      {{"--from", "\x1b[31mX"}, 1, "\\x1b[31mX"},
      {{"--tz", "\x1b]0;owned\x07"}, 1, "--tz"},
      {{"--bogus"}, 1, "bogus"},
  };
  for (const TreeCommand& cmd : TreeCommands()) {
    SCOPED_TRACE(cmd.name);
    kwtest::Result r = Kwfs(cmd.args(d + "/missing", {}));
    // A root that cannot be read gives status 2, while a bad value below gives 1. Scripts can tell
    // the two apart, so the codes must not be merged.
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("kwfs: cannot read "), std::string::npos) << r.err;
    for (const Case& c : cases) {
      // A command is tried only with the options its own help lists. The unknown option is exempt,
      // since no help would list it and every command has to refuse it.
      if (c.values[0] != "--bogus" && !Takes(cmd.name, c.values[0])) continue;
      r = Kwfs(cmd.args(d, c.values));
      EXPECT_EQ(r.code, c.code) << c.values[0] << " " << c.values.back() << "\n" << r.err;
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "a control byte reached the terminal: " << r.err;
      EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
      // A usage error is the reason and where the help is: two lines.
      const std::string try_line = std::string("\nTry 'kwfs ") + cmd.name + " --help'.\n";
      // The size is compared first because the subtraction is unsigned: with a message shorter
      // than the expected ending it would wrap, and substr would throw instead of the check
      // failing. The strict comparison also demands some text before the ending.
      EXPECT_TRUE(r.err.size() > try_line.size() && r.err.substr(r.err.size() - try_line.size()) == try_line) << r.err;
      // One line end closes the reason and one closes the "Try" line. A third would mean that help
      // text or a second message had slipped in.
      EXPECT_EQ(kwtest::Count(r.err, "\n"), 2u) << r.err;
    }
  }
}

#if !defined(_WIN32)
// A disk image or a disk given as ROOT: kwfs says how to mount it read-only.
TEST(KwfsTrees, ARootThatIsADiskImageSaysHowToMountIt) {
  const std::string image = kwtest::TempDir("image") + "/disk.img";
  kwtest::WriteFile(image, 4096);
  for (const TreeCommand& cmd : TreeCommands()) {
    if (std::string(cmd.name) == "recover") continue;  // its FILE inputs are recordings, refused by their names
    SCOPED_TRACE(cmd.name);
    kwtest::Result r = Kwfs(cmd.args(image, {}));
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("kwfs: cannot read " + image + ": a file, not a folder; kwfs reads a mounted recording tree"),
              std::string::npos)
        << r.err;
    // The space after the image path checks that the path ends there and that the suggested
    // command goes on after it.
    EXPECT_NE(r.err.find("mount -o ro,loop " + image + " "), std::string::npos) << r.err;
  }
}

// In a working folder removed from under the shell, "." is no tree: every
// command says so and exits with status 2, never an abort.
TEST(KwfsTrees, ARemovedWorkingFolder) {
  const std::string gone = kwtest::TempDir("removed") + "/here";
  std::filesystem::create_directories(gone);
  // Saved before the move, because the current folder can no longer be asked for once it has been
  // removed.
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(gone);
  // The path is used again after the move into it, so it has to be absolute. Removing a folder
  // that a process stands in is allowed on Unix systems, which is why this test is left out on
  // Windows.
  std::filesystem::remove(gone);
  // Results are only collected while the working folder is gone. They are judged after the old
  // folder is restored, so the checks and the tests that follow run from a folder that exists.
  std::vector<kwtest::Result> results;
  for (const TreeCommand& cmd : TreeCommands()) results.push_back(Kwfs(cmd.args(".", {})));
  std::filesystem::current_path(cwd);
  for (size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(TreeCommands()[i].name);
    EXPECT_EQ(results[i].code, 2) << results[i].err;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The same idiom is used for the other messages that must begin with the program's name.
    EXPECT_EQ(results[i].err.rfind("kwfs: ", 0), 0u) << results[i].err;
  }
}
#endif

TEST(KwfsUsage, HelpVersionAndUsageErrors) {
  kwtest::Result r = Kwfs({"--help"});
  EXPECT_EQ(r.code, 0);
  for (const char* cmd : {"scan", "name", "disk", "uri", "smart"}) EXPECT_NE(r.out.find(cmd), std::string::npos);
  r = Kwfs({"scan", "--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("--min-gap"), std::string::npos);
  EXPECT_NE(r.out.find("--summary"), std::string::npos);
  r = Kwfs({"--version"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.substr(0, 5), "kwfs ");

  // kwfs help [COMMAND] is the same help, without an error.
  EXPECT_EQ(Kwfs({"help"}).out, Kwfs({"--help"}).out);
  for (const char* cmd : {"scan", "name", "uri"}) {
    kwtest::Result help = Kwfs({"help", cmd});
    EXPECT_EQ(help.code, 0) << cmd;
    EXPECT_EQ(help.err, "") << cmd;
    EXPECT_EQ(help.out, Kwfs({cmd, "--help"}).out) << cmd;
  }
  // After the global options too, in both programs.
  std::vector<const char*> after_options = {"scan"};
#if defined(KWFS_HAVE_MEDIA)
  // This command is in the list only when media support is built in, so without it only scan is
  // tried here.
  after_options.push_back("check");
#endif
  for (const char* cmd : after_options) {
    // The value "never" is a separate word, so this also shows that it is not mistaken for the
    // command. The form with "=" is tried after the loop.
    kwtest::Result help = Kwfs({"--color", "never", "help", cmd});
    EXPECT_EQ(help.code, 0) << cmd << help.err;
    EXPECT_EQ(help.out, Kwfs({cmd, "--help"}).out) << cmd;
  }
  EXPECT_EQ(Kwfs({"--color=never", "help"}).out, Kwfs({"--help"}).out);
}

// A usage error is two lines, as in other Unix tools: the reason in the
// user's terms, then where the help is; no help text after it.
TEST(KwfsUsage, UsageErrorsAreTwoLines) {
  const std::string d = kwtest::TempDir("usage");
  struct Case {
    std::vector<std::string> args;
    // The exact reason, without the "kwfs: " in front. It is compared as part of the whole
    // message, so any change of wording in the program has to be made here too.
    std::string reason;
    // Whose help the message points to: plain "kwfs" while no command has been recognised, "kwfs
    // scan" and the like once one has.
    const char* help;
  };
  // A near miss such as "sacn" gets a suggestion, while "frobnicate" resembles no command and gets
  // none. For "--stram=1" the message quotes the option without its value, and --tz given twice is
  // refused even though both values are the same.
  const Case cases[] = {
      {{}, "name a command", "kwfs"},
      {{"sacn"}, "unknown command 'sacn' (did you mean 'scan'?)", "kwfs"},
      {{"frobnicate"}, "unknown command 'frobnicate'", "kwfs"},
      {{"help", "sacn"}, "unknown command 'sacn' (did you mean 'scan'?)", "kwfs"},
      {{"--color", "never", "help", "sacn"}, "unknown command 'sacn' (did you mean 'scan'?)", "kwfs"},
      {{"--color", "never", "help", "scan", "x"}, "help takes one command name", "kwfs"},
      {{"scan", d, "--chanel", "3"}, "unknown option '--chanel' (did you mean '--channel'?)", "kwfs scan"},
      {{"scan", d, "--stram=1"}, "unknown option '--stram' (did you mean '--stream'?)", "kwfs scan"},
      {{"scan", d, "--bogus"}, "unknown option '--bogus'", "kwfs scan"},
      {{"scan", d, "--min-gap", "2s"}, "'--min-gap' takes seconds, e.g. 2 or 0.5, not '2s'", "kwfs scan"},
      {{"scan", d, "--from"}, "'--from' needs a value: a time, e.g. 2020-03-05T14:05", "kwfs scan"},
      {{"scan", d, "--summary", "week"}, "'--summary' takes day or hour, not 'week'", "kwfs scan"},
      {{"scan", d, "--color", "sometimes"}, "'--color' takes auto, always or never, not 'sometimes'", "kwfs scan"},
      {{"scan", d, "--tz", "UTC", "--tz", "UTC"}, "'--tz' is given 2 times; it takes one value", "kwfs scan"},
      {{"name"}, "missing NAME", "kwfs name"},
      {{"uri", "a", "b"}, "unexpected argument 'b'", "kwfs uri"},
      {{"disk"}, "give a disk NAME or --build TYPE PATH", "kwfs disk"},
      {{"disk", "--build", "STD"}, "'--build' takes 2 values, got 1", "kwfs disk"},
      {{"disk", "--build", "XYZ", "/srv"}, "--build: TYPE must be STD, ATA or FAT (1, 2 or 5)", "kwfs disk"},
      {{"smart"}, "missing PACKET", "kwfs smart"},
  };
  for (const Case& c : cases) {
    kwtest::Result r = Kwfs(c.args);
    EXPECT_EQ(r.code, 1) << c.reason;
    EXPECT_EQ(r.err, "kwfs: " + c.reason + "\nTry '" + c.help + " --help'.\n");
    EXPECT_EQ(r.out, "");
  }
}

#if !defined(_WIN32)
// Output that cannot be written (a full disk) is an error, whichever command.
TEST(KwfsUsage, UnwritableOutputIsAnError) {
  // The device exists on Linux but not on every Unix system, so the test is skipped where it
  // cannot be written to.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  // With sh -c, the first word after the script becomes $0 and the rest become "$@", so the
  // program and its arguments must follow these words. The exec replaces the shell, which makes
  // the exit status the program's own.
  const std::vector<std::string> to_full = {"sh", "-c", "exec \"$0\" \"$@\" >/dev/full"};
  // Three ways of producing output: help text, a plain report and JSON. Each has to notice the
  // failed write and end with status 2.
  const std::vector<std::vector<std::string>> commands = {
      {"--help"},
      {"name", "C01S01-20200305T140000Z0600S-T.mp4"},
      {"scan", "--json", kwtest::SampleTree() + "/disk1"},
  };
  for (const auto& args : commands) {
    kwtest::Result r = Kwfs(args, to_full);
    EXPECT_EQ(r.code, 2) << args[0];
    EXPECT_NE(r.err.find("kwfs: cannot write the output: "), std::string::npos) << r.err;
  }
}
#endif

// The names carry UTC; --tz shows their times in a zone, as the scan does.
TEST(KwfsName, TimesInAZone) {
  // The name holds the start in UTC and a length of 300 seconds, so the stop is 14:12:09Z. At
  // +08:00 the same two moments read 22:07:09 and 22:12:09.
  const std::string video = "C01S02-20200305T140709Z0300S-A.mp4";
  struct Case {
    const char* tz;
    const char* start;
    const char* stop;
  };
  // Berlin is one hour ahead of UTC in early March, before summer time begins. Zone names need a
  // time zone database, so that row is left out on Windows; the fixed offset needs none.
  const Case cases[] = {
    {"UTC", "2020-03-05T14:07:09Z", "2020-03-05T14:12:09Z"},
    {"+08:00", "2020-03-05T22:07:09+08:00", "2020-03-05T22:12:09+08:00"},
#if !defined(_WIN32)
    {"Europe/Berlin", "2020-03-05T15:07:09+01:00", "2020-03-05T15:12:09+01:00"},
#endif
  };
  for (const Case& c : cases) {
    kwtest::Result r = Kwfs({"name", "--json", "--tz", c.tz, video});
    // Stops the test before the parse, which would throw on the output of a failed run and hide
    // the program's message.
    ASSERT_EQ(r.code, 0) << r.err;
    Json j = Json::parse(r.out)[0];
    EXPECT_EQ(j["start"], c.start) << c.tz;
    EXPECT_EQ(j["stop"], c.stop) << c.tz;
  }
  kwtest::Result r = Kwfs({"name", "--tz", "Nowhere/Atlantis", video});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("kwfs: --tz: ", 0), 0u) << r.err;
}

TEST(KwfsName, FieldsOfGoodNames) {
  // The second name is a picture with folders in front: the path is echoed as given, only its last
  // part is read, and with no duration in the name the stop equals the start.
  kwtest::Result r =
      Kwfs({"name", "C01S02-20200305T140709Z0300S-A.mp4", "/pic/20200305/14/C04S01-20200305T140709Z-H.jpg"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "C01S02-20200305T140709Z0300S-A.mp4\n"
            "  channel   1 (C01)\n"
            "  stream    2 (S02)\n"
            "  start     2020-03-05T14:07:09Z\n"
            "  stop      2020-03-05T14:12:09Z\n"
            "  duration  00:05:00 (300 s)\n"
            "  type      A (2)\n"
            "  media     video\n"
            "/pic/20200305/14/C04S01-20200305T140709Z-H.jpg\n"
            "  channel   4 (C04)\n"
            "  stream    1 (S01)\n"
            "  start     2020-03-05T14:07:09Z\n"
            "  stop      2020-03-05T14:07:09Z\n"
            "  duration  00:00:00 (0 s)\n"
            "  type      H (16)\n"
            "  media     picture\n");
}

TEST(KwfsName, WhyNamesDoNotParse) {
  struct Case {
    const char* name;
    const char* why;
  };
  // Most rows spoil one part of the good name C01S02-20200305T140709Z0300S-A.mp4, so the reason
  // can be tied to that part. The "builders write" rows show the standard spelling instead: C1S2
  // becomes C01S02, 300S becomes 0300S, and a picture loses its duration.
  const Case cases[] = {
      {"c01S02-20200305T140709Z0300S-A.mp4", "begins with 'C'"},
      {"C001S02-20200305T140709Z0300S-A.mp4", "the channel needs 2 digits, found '001'"},
      {"C01S02-20200305T140709Z12000S-A.mp4", "the duration has more than 4 digits: '12000'"},
      {"C01S02-202003051T140709Z0300S-A.mp4", "the date (YYYYMMDD) needs 8 digits, found '202003051'"},
      {"C01S02-20200305T140709Z0300S-A.avi", "the extension 'avi' is neither mp4"},
      {"C01S02-20200305T140709Z0300S-A.mp4x", "the extension 'mp4x' is neither mp4"},
      {"C01S02-20200305T140709Z0300S-AB.mp4", "expected one type letter and '.'"},
      {"C01S02-20200305T140709Z0300X-A.mp4", "expected 'S' after the duration"},
      // The library takes these; their start is no real time.
      {"C01S02-20201305T140709Z0300S-A.mp4", "the date and time '20201305T140709' are no real date and time"},
      {"C01S02-20200305T250000Z0300S-A.mp4", "the date and time '20200305T250000' are no real date and time"},
      {"C01S02-20700305T140709Z0300S-A.mp4", "years 2000 to 2063"},
      {"C01S02-20210229T140709Z0300S-A.mp4", "the date '20210229' is not a day of the calendar"},
      // The library takes these too; the builders write them otherwise.
      {"C01S02-20200305T140709Z0300S-A.mp4 (copy)", "text after the extension: ' (copy)'"},
      {"C01S02-20200305T140709Z0300S-A.mp4\t.part", "text after the extension: '\\t.part'"},
      {"C1S2-20200305T140709Z0300S-A.mp4", "the builders write 'C01S02-20200305T140709Z0300S-A.mp4'"},
      {"C01S02-20200305T140709Z300S-A.mp4", "the builders write 'C01S02-20200305T140709Z0300S-A.mp4'"},
      {"C01S02-20200305T140709Z0300S-A.MP4", "the builders write 'C01S02-20200305T140709Z0300S-A.mp4'"},
      {"C01S02-20200305T140709Z0300S-x.mp4", "the builders write 'C01S02-20200305T140709Z0300S-N.mp4'"},
      {"C01S02-20200305T140709Z-A.mp4", "the builders write 'C01S02-20200305T140709Z0000S-A.mp4'"},
      {"C01S02-20200305T140709Z0300S-A.jpg", "the builders write 'C01S02-20200305T140709Z-A.jpg'"},
      {"C01S02-20200305T140709Z-005S-A.mp4", "the duration is negative"},
  };
  for (const Case& c : cases) {
    kwtest::Result r = Kwfs({"name", c.name});
    // The reason is looked for on standard output, since it is the answer to the question asked;
    // the failure itself shows in the status, 2.
    EXPECT_EQ(r.code, 2) << c.name;
    EXPECT_NE(r.out.find("  does not parse: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.why), std::string::npos) << r.out;
  }
}

TEST(KwfsName, Json) {
  // One good name and one bad one: the status is 2 because of the second, yet both get an entry.
  // The good one starts at 23:59:59 and lasts 2 s, so its stop falls on the next day, 00:00:01.
  kwtest::Result r = Kwfs({"name", "--json", "C01S01-20200305T235959Z0002S-N.mp4", "junk"});
  EXPECT_EQ(r.code, 2);
  Json j = Json::parse(r.out);
  ASSERT_EQ(j.size(), 2u);
  // The whole object is compared, so a field that is added, dropped or renamed in the output fails
  // here.
  EXPECT_EQ(j[0], (Json{{"name", "C01S01-20200305T235959Z0002S-N.mp4"},
                        {"ok", true},
                        {"channel", 1},
                        {"stream", 1},
                        {"start", "2020-03-05T23:59:59Z"},
                        {"stop", "2020-03-06T00:00:01Z"},
                        {"duration_s", 2},
                        {"type", "N"},
                        {"type_value", 0},
                        {"media", "video"}}));
  EXPECT_EQ(j[1]["ok"], false);
  EXPECT_TRUE(j[1]["error"].is_string());
}

TEST(KwfsDisk, BothWays) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* out;
  };
  // Both directions are covered, a disk name taken apart and one built from a type and a path. A
  // type may be given by word or number, so "2" with drive 7 gives ATA7. A missing quote or
  // closing bracket, or an ATA path without a drive number, must be refused with nothing on
  // standard output.
  const Case cases[] = {
      {{"disk", "/disk=STD\"/srv/rec\""}, 0, "type  STD (1)\npath  /srv/rec\n"},
      {{"disk", "/disk=ATA3"}, 0, "type  ATA (2)\npath  \\\\.\\PhysicalDrive3\n"},
      {{"disk", "/disk=FAT32_1&path=[/mnt/sd]"}, 0, "type  FAT (5)\npath  /mnt/sd\n"},
      {{"disk", "/disk=STD/srv"}, 2, ""},
      {{"disk", "/disk=FAT32_1&path=[/mnt"}, 2, ""},
      {{"disk", "/disk=NFS1"}, 2, ""},
      {{"disk", "--build", "STD", "/srv/rec"}, 0, "/disk=STD\"/srv/rec\"\n"},
      {{"disk", "--build", "2", "\\\\.\\PhysicalDrive7"}, 0, "/disk=ATA7\n"},
      {{"disk", "--build", "FAT", "\\\\.\\PhysicalDrive1"}, 0, "/disk=FAT1\n"},
      {{"disk", "--build", "ATA", "/dev/sda"}, 2, ""},
  };
  for (const Case& c : cases) {
    kwtest::Result r = Kwfs(c.args);
    EXPECT_EQ(r.code, c.code) << c.args.back() << " " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
    if (c.code) {
      EXPECT_EQ(r.err.rfind("kwfs: ", 0), 0u) << r.err;
    }
  }
  kwtest::Result r = Kwfs({"disk", "--json", "/disk=ATA3"});
  EXPECT_EQ(Json::parse(r.out),
            (Json{{"name", "/disk=ATA3"}, {"type", "ATA"}, {"type_value", 2}, {"path", "\\\\.\\PhysicalDrive3"}}));
}

TEST(KwfsUri, CuidAndFileId) {
  // The numbers of a file id are hexadecimal, so 0012 is block 18 and 0100 is file 256. Channel
  // and stream count from 0 there but from 1 in file names, which makes channel 3 C04 and stream 0
  // S01.
  kwtest::Result r = Kwfs({"uri", "kwfs://localhost/cuid=ab12&file-id=01_00_0012_03_00_0100"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "host     localhost\n"
            "cuid     ab12\n"
            "file id  01_00_0012_03_00_0100\n"
            "  disk 1, IDP 0, block 18, channel 3 (C04 in names), stream 0 (S01), file 256\n");
  // Mixed case is accepted and comes back in lower case, 0B as 0b, while "uri" keeps the text as
  // typed. A cuid that is present but empty is reported as "", not as null.
  r = Kwfs({"uri", "--json", "kwfs://10.0.0.2/cuid=&file-id=0a_0B_00ff_01_00_0010"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(Json::parse(r.out), (Json{{"uri", "kwfs://10.0.0.2/cuid=&file-id=0a_0B_00ff_01_00_0010"},
                                      {"host", "10.0.0.2"},
                                      {"cuid", ""},
                                      {"file_id",
                                       {{"text", "0a_0b_00ff_01_00_0010"},
                                        {"disk", 10},
                                        {"idp", 11},
                                        {"block", 255},
                                        {"channel", 1},
                                        {"stream", 0},
                                        {"file", 16}}}}));

  struct Case {
    const char* uri;
    const char* err;
    const char* out;
  };
  const Case bad[] = {
      {"http://localhost/cuid=ab&file-id=01_00_0012_03_00_0100", "not a kwfs URI", ""},
      {"kwfs://localhost/", "is no kwfs file URI", ""},
      {"kwfs://localhost/cuid=abc", "is no kwfs file URI", ""},
      {"kwfs://localhost/cuid=a&file-id=01_00_0012_03_00",
       "the file id '01_00_0012_03_00' after &file-id= is not six numbers", ""},
      {"kwfs://localhost/x&file-id=01_00_0012_03_00_0100", "no cuid= before &file-id=", ""},
      {"kwfs://h/x&filename=01_00", "the file id '01_00' after &filename= is not six numbers", ""},
      {"kwfs://h/x&filename=01_00_0000_00_00_0000-20200305T140000Z",
       "'-20200305T140000Z' after the file id of &filename= is not -YYYYMMDDTHHMMSSZ-YYYYMMDDTHHMMSSZ", ""},
  };
  for (const Case& c : bad) {
    r = Kwfs({"uri", c.uri});
    EXPECT_EQ(r.code, 2) << c.uri;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, c.out) << r.out;
  }
}

// Every URI the library builds for a file reads back: the descriptor's
// file URIs (a recording's and a picture's) and its kwfs URI.
TEST(KwfsUri, ReadsEveryUriTheLibraryBuilds) {
  CKWFSMp4File file;
  IRMFileInfo video("C02S01-20200305T140000Z0600S-T.mp4", 1000);
  ASSERT_TRUE(file.Create(video, 1));
  tag_KWFILEAVINFO rec = {};
  file.Setup(&rec);
  // Set after Setup has filled the record, so that it cannot overwrite them. They come back as
  // block 3 and file 9.
  rec.id.IDB = 3;
  rec.id.IDF = 9;
  // The record starts zeroed and the copy stops one byte short of the field, so the text stays
  // terminated whatever its length.
  strncpy(rec.CUID, "cam-7", KWFS_CUID_SIZE - 1);
  CKWFileDesc desc;
  ASSERT_EQ(desc.Setup(&rec, "kwfs://10.0.0.2/rec"), KWFS_OK);
  CKWString uri;
  desc.GetKWFSUri(uri, "kwfs://10.0.0.2/");
  CKWFSMp4File pic_name;
  ASSERT_TRUE(pic_name.Init("C02S01-20200305T140709Z-H.jpg"));
  tag_KWPIC pic = {};
  // No block or file number is set for the picture, so the id expected for it below is what a
  // zeroed record gives after Setup.
  pic_name.Setup(&pic);
  CKWFileDesc pic_desc;
  ASSERT_EQ(pic_desc.Setup(&pic, "kwfs://localhost/pic"), KWFS_OK);
  // Shared by the two URIs of the recording. C02S01 in its name becomes channel 1 and stream 0, as
  // both count from 0 here.
  const Json id = {{"text", "01_00_0003_01_00_0009"},
                   {"disk", 1},
                   {"idp", 0},
                   {"block", 3},
                   {"channel", 1},
                   {"stream", 0},
                   {"file", 9}};
  struct Case {
    std::string uri;
    Json want;
  };
  // The kwfs URI carries the cuid but no times. The descriptor's own URI carries no cuid, reported
  // as null, but gives start and stop, 600 s apart; the picture's gives neither cuid nor times.
  const Case cases[] = {
      {uri.GetString(), {{"host", "10.0.0.2"}, {"cuid", "cam-7"}, {"file_id", id}}},
      {desc.GetUri(),
       {{"host", "10.0.0.2"},
        {"cuid", nullptr},
        {"file_id", id},
        {"start", "2020-03-05T14:00:00Z"},
        {"stop", "2020-03-05T14:10:00Z"}}},
      {pic_desc.GetUri(),
       {{"host", "localhost"},
        {"cuid", nullptr},
        {"file_id",
         {{"text", "ff_00_0000_01_00_0000"},
          {"disk", 255},
          {"idp", 0},
          {"block", 0},
          {"channel", 1},
          {"stream", 0},
          {"file", 0}}}}},
  };
  for (const Case& c : cases) {
    kwtest::Result r = Kwfs({"uri", "--json", c.uri});
    ASSERT_EQ(r.code, 0) << c.uri << r.err;
    // The table is const, so the expectation is copied before the URI is added. The program has to
    // echo that URI unchanged.
    Json want = c.want;
    want["uri"] = c.uri;
    EXPECT_EQ(Json::parse(r.out), want) << c.uri;
  }
}

}  // namespace
