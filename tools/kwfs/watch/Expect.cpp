// Expect.cpp: reading expectation rules, and judging them on a report.
#include "watch/Expect.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cli/NumberSet.h"

namespace kwfs {
namespace {

// A cursor over the rule's text that knows its column.
struct Reader {
  // A reference: the text must live as long as the reader, and columns count from its untrimmed
  // start.
  const std::string& s;
  size_t at = 0;

  void Blanks() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) ++at;
  }
  // Asking also moves past blanks, so a position noted afterwards is that of the next real
  // character.
  bool End() {
    Blanks();
    return at >= s.size();
  }
  // A word of letters (lower-cased), or "" when none starts here.
  std::string Word() {
    Blanks();
    size_t b = at;
    while (at < s.size() && std::isalpha((unsigned char)s[at])) ++at;
    std::string w = s.substr(b, at - b);
    // Keywords can be written in any case, since Body compares with lower-case words.
    for (char& c : w) c = (char)std::tolower((unsigned char)c);
    return w;
  }
  bool Take(char c) {
    Blanks();
    if (at < s.size() && s[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
};

// Thrown by the parts of the parser and caught in ParseRule. `at` is a 0-based offset; ParseRule
// adds 1 for the column.
struct Fail {
  std::string why;
  size_t at;
};

bool Op(Reader& r, RuleOp& op) {
  r.Blanks();
  static const struct {
    const char* text;
    // The two-character signs come first: with ">" ahead of ">=", the text ">= 5" would match ">"
    // and leave "=" where a number is expected.
    RuleOp op;
  } ops[] = {{">=", RuleOp::kGe}, {"<=", RuleOp::kLe}, {">", RuleOp::kGt}, {"<", RuleOp::kLt}, {"=", RuleOp::kEq}};
  for (const auto& o : ops) {
    size_t n = strlen(o.text);
    // At the end of the text this compares an empty piece, which matches no sign, so no separate
    // length check is needed.
    if (r.s.compare(r.at, n, o.text) == 0) {
      r.at += n;
      op = o.op;
      return true;
    }
  }
  return false;
}

// A plain decimal number: digits, optionally a point and more digits.
bool Number(Reader& r, double& v) {
  r.Blanks();
  size_t b = r.at;
  while (r.at < r.s.size() && std::isdigit((unsigned char)r.s[r.at])) ++r.at;
  if (r.at < r.s.size() && r.s[r.at] == '.') {
    ++r.at;
    while (r.at < r.s.size() && std::isdigit((unsigned char)r.s[r.at])) ++r.at;
  }
  // Refuses no digits, a lone point and more than 15 characters, and puts the cursor back so that
  // the caller can try something else. "5." and ".5" both pass.
  if (r.at == b || (r.at == b + 1 && r.s[b] == '.') || r.at - b > 15) {
    r.at = b;
    return false;
  }
  v = std::stod(r.s.substr(b, r.at - b));
  return true;
}

// "90d", "5m", "1h30m": one or more numbers, each with its unit, no blanks
// between them.
bool Duration(Reader& r, Ms& out) {
  r.Blanks();
  size_t b = r.at;
  double total = 0;
  bool any = false;
  for (;;) {
    size_t here = r.at;
    double v;
    // The character is tested before Number is called because Number skips blanks: in "1h 30m" the
    // loop must stop after "1h", and Body then refuses the rest as unexpected text.
    if (here >= r.s.size() || !(std::isdigit((unsigned char)r.s[here]) || r.s[here] == '.') || !Number(r, v)) break;
    if (r.at >= r.s.size()) {
      r.at = here;
      break;
    }
    double unit = 0;
    switch (std::tolower((unsigned char)r.s[r.at])) {
      case 's': unit = 1; break;
      case 'm': unit = 60; break;
      case 'h': unit = 3600; break;
      case 'd': unit = 86400; break;
      case 'w': unit = 7 * 86400; break;
    }
    if (unit == 0) {
      // A number without a known unit is handed back. "1h30" yields one hour and leaves the cursor
      // at "30".
      r.at = here;
      break;
    }
    ++r.at;
    total += v * unit;
    any = true;
  }
  // The limit of 1e11 seconds keeps the milliseconds at 1e14 or less, which fits a 64-bit integer
  // and is exact in a double.
  if (!any || total > 1e11) {
    r.at = b;
    return false;
  }
  // "1h30m" is 3600 + 1800 = 5400 s, so 5400000 ms; fractions such as "0.5s" round to the nearest
  // millisecond.
  out = (Ms)std::llround(total * 1000);
  return true;
}

// Never fails: text that is not a complete selector is rewound for Body to read. The word
// "channels" also starts with a c, but no digit follows, so the cursor returns to its start.
void Selector(Reader& r, Rule& rule) {
  // "C03S01:" or "C03:"; anything else is the rule itself.
  r.Blanks();
  size_t b = r.at;
  auto digits = [&](int& v) {
    size_t d = r.at;
    v = 0;
    // Three digits at most, so the value stays below 1000 until the range check; a fourth digit
    // stays unread and the missing colon then undoes the selector.
    while (r.at < r.s.size() && std::isdigit((unsigned char)r.s[r.at]) && r.at - d < 3)
      v = v * 10 + (r.s[r.at++] - '0');
    return r.at > d && v >= 1 && v <= NumberSet::kMax;
  };
  int ch = 0, st = 0;
  if (r.at < r.s.size() && (r.s[r.at] == 'C' || r.s[r.at] == 'c')) {
    ++r.at;
    if (digits(ch)) {
      if (r.at < r.s.size() && (r.s[r.at] == 'S' || r.s[r.at] == 's')) {
        ++r.at;
        if (!digits(st)) {
          r.at = b;
          return;
        }
      }
      // The rule is changed only once the colon is seen, so a half-matched selector leaves no
      // channel behind.
      if (r.Take(':')) {
        rule.channel = ch;
        rule.stream = st;
        return;
      }
    }
  }
  r.at = b;
}

// The rest of a channels or streams rule: a list as --channel takes it.
void List(Reader& r, Rule& rule) {
  r.Blanks();
  size_t b = r.at;
  std::string text = r.s.substr(b);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  NumberSet set;
  std::string err;
  // "all" is refused because Evaluate walks the listed numbers one by one and reports each that
  // has no footage.
  if (text.empty() || text == "all" || !set.Parse(text, err))
    throw Fail{"expected channel or stream numbers such as 1-16 or 1,2", b};
  rule.numbers = set.List();
  // The list runs to the end of the text, so Body finds nothing left over.
  r.at = r.s.size();
}

void Compare(Reader& r, Rule& rule, const char* value_kind) {
  if (!Op(r, rule.op)) throw Fail{"expected a comparison (>=, <=, >, <, =)", r.at};
  // Blanks are skipped before the position is noted, so the reported column points at the value
  // and not at the space before it.
  size_t at = (r.Blanks(), r.at);
  std::string what = value_kind;
  if (what == "duration") {
    Ms d;
    if (!Duration(r, d)) throw Fail{"expected a duration such as 90d, 5m or 30s", at};
    rule.value = (double)d;
  } else if (what == "percent") {
    double v;
    if (!Number(r, v) || !r.Take('%') || v > 100) throw Fail{"expected a percentage such as 99%", at};
    // Stored as a share, the unit Evaluate measures in: "99%" becomes 0.99.
    rule.value = v / 100;
  } else {
    double v;
    // A count may be written "5.0" but not "5.5".
    if (!Number(r, v) || v != std::floor(v)) throw Fail{"expected a whole number of files", at};
    rule.value = v;
  }
}

void Body(Reader& r, Rule& rule) {
  size_t at = (r.Blanks(), r.at);
  std::string w = r.Word();
  if (w == "retention") {
    rule.kind = RuleKind::kRetention;
    Compare(r, rule, "duration");
  } else if (w == "gap") {
    rule.kind = RuleKind::kGap;
    Compare(r, rule, "duration");
    size_t wat = (r.Blanks(), r.at);
    if (!r.End()) {
      if (r.Word() != "within") throw Fail{"expected 'within' and a duration, or the end of the rule", wat};
      size_t dat = (r.Blanks(), r.at);
      // A window of zero must be refused, since 0 in the rule stands for the whole record.
      if (!Duration(r, rule.window) || rule.window <= 0) throw Fail{"expected a duration such as 24h", dat};
    }
  } else if (w == "recording") {
    rule.kind = RuleKind::kRecording;
    // The operator is fixed, as the text has none: "recording within 10m" becomes "age <= 600000
    // ms", so an end exactly ten minutes old still meets it.
    rule.op = RuleOp::kLe;
    size_t wat = (r.Blanks(), r.at);
    if (r.Word() != "within") throw Fail{"expected 'within'", wat};
    size_t dat = (r.Blanks(), r.at);
    Ms d;
    if (!Duration(r, d)) throw Fail{"expected a duration such as 10m", dat};
    rule.value = (double)d;
  } else if (w == "channels" || w == "streams") {
    rule.kind = w == "channels" ? RuleKind::kChannels : RuleKind::kStreams;
    List(r, rule);
  } else if (w == "damaged") {
    rule.kind = RuleKind::kDamaged;
    Compare(r, rule, "count");
  } else if (w == "playable") {
    rule.kind = RuleKind::kPlayable;
    Compare(r, rule, "percent");
  } else if (w == "free") {
    rule.kind = RuleKind::kFree;
    Compare(r, rule, "percent");
  } else {
    throw Fail{"expected retention, gap, recording, channels, streams, damaged, playable or free", at};
  }
  size_t end_at = (r.Blanks(), r.at);
  if (!r.End()) throw Fail{"unexpected text after the rule", end_at};
  // A selector's numbers start at 1, so a nonzero channel means one was written. Offset 0 points
  // the error at the start of the line, where the selector stands.
  if (rule.kind == RuleKind::kFree && rule.channel)
    throw Fail{"free space is a disk's: it takes no stream selector", 0};
  if (rule.kind == RuleKind::kChannels && rule.channel) throw Fail{"a channels rule takes no selector", 0};
  if (rule.kind == RuleKind::kStreams && rule.stream) throw Fail{"a streams rule takes a channel (C03:) at most", 0};
}

bool Compares(double v, RuleOp op, double want) {
  switch (op) {
    case RuleOp::kGe: return v >= want;
    case RuleOp::kLe: return v <= want;
    case RuleOp::kGt: return v > want;
    case RuleOp::kLt: return v < want;
    case RuleOp::kEq: return v == want;
  }
  return false;
}

// Two decimals are for reading only; rules compare the unrounded share. 0.98996 shows as "99.00%"
// and still fails ">= 99%".
std::string Percent(double share) {
  char b[32];
  snprintf(b, sizeof b, "%.2f%%", share * 100);
  return b;
}

std::string Name(int ch, int st) {
  char b[16];
  if (st)
    snprintf(b, sizeof b, "C%02dS%02d", ch, st);
  else
    snprintf(b, sizeof b, "C%02d", ch);
  return b;
}

bool Picked(const Rule& rule, int ch, int st) {
  return (!rule.channel || rule.channel == ch) && (!rule.stream || rule.stream == st);
}

// Judges a rule stream by stream: `measure` gives a stream's value in the
// rule's unit, or false when the stream has nothing to measure.
template <class Each>
void PerStream(const Rule& rule, const Measures& m, Outcome& o, Each measure) {
  bool any = false;
  for (const StreamReport& s : m.scan->streams) {
    // A stream without footage is passed over and does not count as judged, so it cannot make the
    // rule met by itself.
    if (!Picked(rule, s.channel, s.stream) || s.spans.empty()) continue;
    any = true;
    Finding f;
    f.subject = s.Name();
    f.channel = s.channel;
    f.stream = s.stream;
    // Nothing to measure counts as not met; the finding keeps the text `measure` put in it.
    if (!measure(s, f)) {
      o.findings.push_back(f);
    } else if (!Compares(f.measured, rule.op, rule.value)) {
      o.findings.push_back(f);
    }
  }
  // Without this a rule that matched no stream would have no findings and so pass.
  if (!any) {
    Finding f;
    f.subject = rule.channel ? Name(rule.channel, rule.stream) : "tree";
    f.channel = rule.channel;
    f.stream = rule.stream;
    f.text = rule.channel ? "no footage" : "no stream with footage";
    o.findings.push_back(f);
  }
}

// Takes the finding by value and returns it filled in, so the subject and stream numbers set by
// PerStream are kept.
Finding Seconds(Finding f, Ms d, const char* what) {
  f.measured = (double)d;
  f.unit = "s";
  f.text = std::string(what) + " " + FormatDuration(d);
  return f;
}

const CheckedStream* CheckOf(const Measures& m, int ch, int st) {
  for (const CheckedStream& c : m.check)
    if (c.channel == ch && c.stream == st) return &c;
  return nullptr;
}

}  // namespace

std::string RuleDuration(Ms d) {
  struct Unit {
    Ms ms;
    const char* name;
  } units[] = {{kDay, "d"}, {kHour, "h"}, {60 * kSecond, "m"}, {kSecond, "s"}};
  // Takes the first unit that divides the duration exactly: 90 s is no whole number of minutes and
  // stays "90s". A single day is left to the hours and gives "24h", two days give "2d".
  for (const Unit& u : units)
    if (d % u.ms == 0 && (u.ms != kDay || d >= 2 * kDay)) return std::to_string(d / u.ms) + u.name;
  char b[32];
  // Reached when the duration is not in whole seconds: 1500 ms gives "1.500s".
  snprintf(b, sizeof b, "%.3fs", (double)d / kSecond);
  return b;
}

bool ParseRule(const std::string& text, Rule& rule, std::string& err, size_t& column) {
  // Starts from a blank rule, so one reused for several lines carries nothing over. After a
  // failure it may be partly filled in.
  rule = Rule{};
  size_t b = text.find_first_not_of(" \t"), e = text.find_last_not_of(" \t\r");
  rule.text = b == std::string::npos ? "" : text.substr(b, e - b + 1);
  Reader r{text};
  try {
    if (r.End()) throw Fail{"an empty rule", 0};
    Selector(r, rule);
    Body(r, rule);
  } catch (const Fail& f) {
    err = f.why;
    column = f.at + 1;
    return false;
  }
  return true;
}

// `at` is the point up to which the stretch is dealt with. For [5, 30) with spans [0, 10) and [15,
// 20), it goes 5, 10, 20; the gaps are 15 - 10 = 5 and, at the end, 30 - 20 = 10, so the result is
// 10.
Ms LongestUncovered(const std::vector<Span>& spans, Ms from, Ms to) {
  Ms longest = 0, at = from;
  for (const Span& s : spans) {
    if (s.end <= at) continue;
    if (s.start >= to) break;
    // A span that began before `at` gives a negative difference, which the maximum ignores.
    longest = std::max(longest, s.start - at);
    at = std::max(at, s.end);
  }
  if (to > at) longest = std::max(longest, to - at);
  return longest;
}

// The outcome points at `rule`, which must outlive it; ScanMetrics reads the rule's text through
// that pointer.
Outcome Evaluate(const Rule& rule, const Measures& m) {
  Outcome o;
  o.rule = &rule;
  // Durations are compared in milliseconds, as measured.
  switch (rule.kind) {
    case RuleKind::kRetention:
      PerStream(rule, m, o, [](const StreamReport& s, Finding& f) {
        // Gaps in between count as retained, since only the first start and the last end matter.
        f = Seconds(f, s.last_end - s.first_start, "retained");
        return true;
      });
      break;
    case RuleKind::kGap:
      PerStream(rule, m, o, [&](const StreamReport& s, Finding& f) {
        Ms longest = 0;
        // With a window, the time from the last footage up to now is a gap too. Without one only
        // the spaces between neighbouring spans count, so a single span has a gap of 0.
        if (rule.window) {
          longest = LongestUncovered(s.spans, m.now - rule.window, m.now);
        } else {
          for (size_t i = 1; i < s.spans.size(); ++i)
            longest = std::max(longest, s.spans[i].start - s.spans[i - 1].end);
        }
        f = Seconds(f, longest, "longest gap");
        return true;
      });
      break;
    case RuleKind::kRecording:
      PerStream(rule, m, o, [&](const StreamReport& s, Finding& f) {
        // Footage that ends after `now` has an age of 0, not a negative one.
        f = Seconds(f, std::max<Ms>(0, m.now - s.last_end), "last end");
        f.text += " ago";
        return true;
      });
      break;
    case RuleKind::kDamaged:
    case RuleKind::kPlayable:
      PerStream(rule, m, o, [&](const StreamReport& s, Finding& f) {
        const CheckedStream* c = CheckOf(m, s.channel, s.stream);
        // A scan without a check has no such entries, so these rules then come out as not met.
        if (!c) {
          f.text = "not checked";
          return false;
        }
        if (rule.kind == RuleKind::kDamaged) {
          f.measured = (double)c->not_ok;
          f.unit = "files";
          f.text = std::to_string(c->not_ok) + " of " + std::to_string(c->files) + " files not ok";
        } else {
          // Without named time the share is taken as 1.0, which avoids a division by zero.
          // Otherwise 3564 s playable of 3600 s named gives 0.99.
          f.measured = c->named > 0 ? (double)c->playable / (double)c->named : 1.0;
          f.unit = "share";
          f.text = "playable " + Percent(f.measured) + " of the named time";
        }
        return true;
      });
      break;
    case RuleKind::kChannels:
      for (int ch : rule.numbers) {
        bool found = false;
        for (const StreamReport& s : m.scan->streams) found |= s.channel == ch && !s.spans.empty();
        // The values are given by position, in the order of Finding's fields: subject, channel,
        // stream, disk, measured, unit, text. Reordering those fields would shift them.
        if (!found) o.findings.push_back({Name(ch, 0), ch, 0, 0, 0, "", "no footage"});
      }
      break;
    case RuleKind::kStreams: {
      std::vector<int> channels;
      // Collects each channel with footage once, so that one with several streams is not reported
      // twice. Passing stream 0 is fine here because Body refuses a stream selector for this rule.
      for (const StreamReport& s : m.scan->streams)
        if (!s.spans.empty() && Picked(rule, s.channel, 0) &&
            std::find(channels.begin(), channels.end(), s.channel) == channels.end())
          channels.push_back(s.channel);
      // A channel named by the selector is judged even when it has no footage; each listed stream
      // then gives a finding.
      if (rule.channel && channels.empty()) channels.push_back(rule.channel);
      for (int ch : channels)
        for (int st : rule.numbers) {
          bool found = false;
          for (const StreamReport& s : m.scan->streams) found |= s.channel == ch && s.stream == st && !s.spans.empty();
          if (!found) o.findings.push_back({Name(ch, st), ch, st, 0, 0, "", "no footage"});
        }
      if (!rule.channel && channels.empty()) o.findings.push_back({"tree", 0, 0, 0, 0, "", "no stream with footage"});
      break;
    }
    case RuleKind::kFree:
      for (const DiskReport& d : m.scan->disks) {
        Finding f;
        f.subject = "disk " + std::to_string(d.number);
        f.disk = d.number;
        // An unknown size counts as not met, and a size of 0 must not reach the division below.
        if (!d.have_fs || d.fs_size == 0) {
          f.text = "free space unknown";
          o.findings.push_back(f);
          continue;
        }
        f.measured = (double)d.fs_free / (double)d.fs_size;
        f.unit = "share";
        f.text = Percent(f.measured) + " free";
        if (!Compares(f.measured, rule.op, rule.value)) o.findings.push_back(f);
      }
      break;
  }
  o.met = o.findings.empty();
  return o;
}

}  // namespace kwfs
