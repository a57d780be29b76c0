// kwfs name NAME...: the fields of recording file names, or why one does
// not parse. The library decides what parses; the reason is found by walking
// the name against the layout and naming the first part that differs.
#include <cctype>
#include <cstdio>
#include <cstring>

#include <zeravure/zeravure.h>

#include "cli/Commands.h"
#include "cli/Json.h"
#include "decode/NameCheck.h"
#include "cli/TextEscape.h"
#include "time/Zone.h"

namespace kwfs {
namespace {

// With `literal` set, the part is matched as text and the digit limits go unused; a null `literal`
// means a run of digits whose length must lie within the two limits. `what` completes the sentence
// Expect writes.
struct Part {
  const char* literal;  // text that must stand here, or null for digits
  int min_digits, max_digits;
  const char* what;
};

// Walks `p` over one part; false with the reason when it does not fit.
bool Expect(const char*& p, const Part& part, std::string& why) {
  if (part.literal) {
    size_t n = strlen(part.literal);
    if (strncmp(p, part.literal, n) != 0) {
      why = std::string("expected '") + part.literal + "' " + part.what + " at '" + std::string(p).substr(0, 12) + "'";
      return false;
    }
    p += n;
    return true;
  }
  // The whole run of digits is measured before its length is judged, so "C012S01" is refused for
  // its three-digit channel instead of failing one step later at 'S'.
  int n = 0;
  while (isdigit((unsigned char)p[n])) ++n;
  if (n < part.min_digits || n > part.max_digits) {
    why = std::string("the ") + part.what + " needs " + std::to_string(part.max_digits) + " digits, found " +
          (n ? "'" + std::string(p, n) + "'" : std::string("none"));
    return false;
  }
  p += n;
  return true;
}

// Every path returns some text, because Decode takes an empty reason to mean that the name is
// good.
std::string WhyNot(const std::string& name) {
  if (name.empty()) return "empty name";
  if (name[0] != 'C')
    return "a recording name begins with 'C' and the channel, as in C01S02-20200305T140709Z0300S-A.mp4";
  static const Part head[] = {
      {"C", 0, 0, "first"},           {nullptr, 1, 2, "channel"},       {"S", 0, 0, "before the stream"},
      {nullptr, 1, 2, "stream"},      {"-", 0, 0, "after the stream"},  {nullptr, 8, 8, "date (YYYYMMDD)"},
      {"T", 0, 0, "before the time"}, {nullptr, 6, 6, "time (HHMMSS)"}, {"Z", 0, 0, "after the time"}};
  const char* p = name.c_str();
  std::string why;
  for (const Part& part : head)
    if (!Expect(p, part, why)) return why;
  // A '-' right after 'Z' means the name has no duration, as in "Z-A.jpg", so the two duration
  // parts are skipped.
  if (*p != '-') {
    int n = 0;
    while (isdigit((unsigned char)p[n]) || (n == 0 && p[n] == '-')) ++n;
    // A run such as 12345 gets its own reason here; shorter and empty runs are left to Expect.
    if (n > 4) return "the duration has more than 4 digits: '" + std::string(p, n) + "'";
    if (!Expect(p, {nullptr, 1, 4, "duration in seconds"}, why)) return why;
    if (!Expect(p, {"S", 0, 0, "after the duration"}, why)) return why;
  }
  if (!Expect(p, {"-", 0, 0, "before the type letter"}, why)) return why;
  // The test of `*p` comes first: at the end of the name, p[1] would lie past the terminator.
  if (!*p || p[1] != '.') return "expected one type letter and '.', found '" + std::string(p) + "'";
  // All earlier parts have fitted, so the extension is what remains to name; p + 2 is at worst the
  // terminator, which gives an empty one.
  return "the extension '" + std::string(p + 2) + "' is neither mp4 (video) nor jpg (picture)";
}

// The type letter as the library writes it into names.
char Letter(CKWFSMp4File& f) {
  tag_KWFILEAVINFO rec;
  std::memset(&rec, 0, sizeof rec);
  f.Setup(&rec);
  CKWString name;
  CKWFSMp4File::BuildMp4AVFileName(name, &rec, false);
  // The letter is read back from a name built out of the file's own fields: the character before
  // the last dot, 'A' in "...S-A.mp4". Without such a name the answer is 'N'.
  const char* dot = name.GetString() ? strrchr(name.GetString(), '.') : nullptr;
  return dot && dot > name.GetString() ? dot[-1] : 'N';
}

// A name's time (UTC) as `zone` shows it.
std::string TimeText(const Zone& zone, const CKWTime& t) {
  return zone.Format(FromCivil(t.GetYear(), t.GetMonth(), t.GetDay(), t.GetHour(), t.GetMinute(), t.GetSecond()));
}

struct Name : Command {
  std::vector<std::string> names;
  std::string tz;
  Zone zone;
  bool json = false;

  explicit Name(CLI::App& parent) {
    app = parent.add_subcommand("name", "Decode recording file names (folders before the name are ignored)");
    app->add_option("NAME", names, "recording file names, such as C01S02-20200305T140709Z0300S-A.mp4")->required();
    app->add_option("--tz", tz, "time zone of the times shown: a name (Europe/Berlin), UTC (the default), or +08:00");
    app->add_flag("--json", json, "one JSON array");
  }

  // Both separators count, whatever the platform; "dir/" leaves an empty name.
  static std::string Bare(const std::string& s) {
    size_t k = s.find_last_of("/\\");
    return k == std::string::npos ? s : s.substr(k + 1);
  }

  Json Decode(const std::string& arg) {
    std::string bare = Bare(arg);
    CKWFSMp4File f;
    Json j{{"name", arg}};
    bool parsed = f.Init(bare.c_str());
    CKWTime st, ed;
    f.GetTimeSt(st);
    f.GetTimeEd(ed);
    // A name the library parses must still pass NameProblem, which compares it with the rebuilt
    // name; WhyNot explains the ones the library refuses.
    std::string why = parsed ? NameProblem(bare.c_str(), f) : WhyNot(bare);
    if (!why.empty()) {
      j["ok"] = false;
      j["error"] = why;
      return j;
    }
    int type = f.GetRecType();
    j["ok"] = true;
    // The library counts channels and streams from zero, the names from one.
    j["channel"] = f.GetChn() + 1;
    j["stream"] = f.GetStream() + 1;
    j["start"] = TimeText(zone, st);
    j["stop"] = TimeText(zone, ed);
    // The difference of two library times is in seconds; Print scales it by kSecond for
    // FormatDuration.
    j["duration_s"] = (int64_t)(ed - st);
    j["type"] = std::string(1, Letter(f));
    j["type_value"] = type;
    j["media"] = f.IsAvfile() ? "video" : "picture";
    return j;
  }

  static void Print(const Json& j) {
    printf("%s\n", TerminalText(j["name"].get<std::string>()).c_str());
    if (!j["ok"].get<bool>()) {
      printf("  does not parse: %s\n", TerminalText(j["error"].get<std::string>()).c_str());
      // A failed record has no keys but name, ok and error, so nothing below could be read from
      // it.
      return;
    }
    int ch = j["channel"], st = j["stream"];
    int64_t d = j["duration_s"];
    printf("  channel   %d (C%02d)\n  stream    %d (S%02d)\n", ch, ch, st, st);
    printf("  start     %s\n  stop      %s\n", j["start"].get<std::string>().c_str(),
           j["stop"].get<std::string>().c_str());
    printf("  duration  %s (%lld s)\n", FormatDuration(d * kSecond).c_str(), (long long)d);
    printf("  type      %s (%d)\n  media     %s\n", j["type"].get<std::string>().c_str(), j["type_value"].get<int>(),
           j["media"].get<std::string>().c_str());
  }

  int Run() override {
    std::string err;
    if (!tz.empty() && !zone.Parse(tz, err)) throw UsageError{"--tz: " + err, app};
    Json all = Json::array();
    bool ok = true;
    for (const std::string& n : names) {
      Json j = Decode(n);
      // Decode has already run before this test, so one bad name changes the exit code but not the
      // handling of the rest.
      ok = ok && j["ok"].get<bool>();
      if (!json) Print(j);
      all.push_back(j);
    }
    if (json) fputs(JsonText(all).c_str(), stdout);
    return ok ? kExitOk : kExitFailed;
  }
};

}  // namespace

Command* AddName(CLI::App& parent) { return new Name(parent); }

}  // namespace kwfs
