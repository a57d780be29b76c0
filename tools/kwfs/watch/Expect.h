// Expect.h
//
// Expectations: what a recording tree should be, in one line each, checked
// against what a scan or a check found. A run with expectations exits 3 when
// any is not met (ExitStatus.h), which is what a timer, a monitoring agent
// or a script asks.
//
//   std::string err;  size_t col;
//   Rule rule;
//   if (!ParseRule("C03S01: retention >= 30d", rule, err, col)) usage(err, col);
//   Outcome o = Evaluate(rule, measures);    // o.met, o.findings (each unmet stream)
//
// The rules (an optional selector "C03S01:" or "C03:" narrows a stream rule
// to that stream or channel):
//
//   retention >= 90d         per stream, from its first start to its last end
//   gap <= 5m within 24h     no gap longer than 5 minutes in the 24 hours up to
//                            now (without "within": between first start and last end)
//   recording within 10m     each stream's last end at most 10 minutes before now
//   channels 1-16            these channels have footage
//   streams 1,2              every channel with footage has these streams
//   damaged <= 0             files not ok, per stream (kwfs check only)
//   playable >= 99%          playable share of the named time, per stream (kwfs check only)
//   free >= 10%              free space of each disk's file system
//
// Comparisons: >=, <=, >, <, =. Durations: a number with a unit (s, m, h, d,
// w), or several ("1h30m"). A rule is met when every stream (disk, channel)
// it names meets it; a stream rule with no stream to judge is not met.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scan/ScanReport.h"

namespace kwfs {

enum class RuleKind { kRetention, kGap, kRecording, kChannels, kStreams, kDamaged, kPlayable, kFree };
enum class RuleOp { kGe, kLe, kGt, kLt, kEq };

struct Rule {
  std::string text;  // as written, blanks at the ends trimmed
  RuleKind kind = RuleKind::kRetention;
  RuleOp op = RuleOp::kGe;
  int channel = 0, stream = 0;  // the selector; 0: any
  double value = 0;             // ms for durations, a share (0.99) for percentages, a count
  Ms window = 0;                // "within" of a gap rule; 0: the whole record
  std::vector<int> numbers;     // of channels and streams rules
  // Measured by kwfs check only (damaged, playable).
  bool CheckOnly() const { return kind == RuleKind::kDamaged || kind == RuleKind::kPlayable; }
};

// Reads one rule. False with the reason in `err` and the 1-based column of
// the offending text in `column`.
bool ParseRule(const std::string& text, Rule& rule, std::string& err, size_t& column);

// One stream (disk, channel) that does not meet a rule.
struct Finding {
  std::string subject;  // "C01S01", "C05", "disk 1"
  int channel = 0, stream = 0, disk = 0;
  double measured = 0;  // in the rule's unit: seconds, a share, a count
  std::string unit;     // "s", "share", "files"; empty when nothing could be measured
  std::string text;     // for people: "retained 89d 12:00:00"
};

struct Outcome {
  const Rule* rule = nullptr;
  bool met = false;
  std::vector<Finding> findings;
};

// What a stream rule of kwfs check reads beside the scan's report.
struct CheckedStream {
  int channel = 0, stream = 0;
  uint64_t files = 0, not_ok = 0;
  Ms named = 0, playable = 0;
};

// Everything a rule is judged on: the scan's report, the instant taken as
// now, and, for kwfs check, its streams.
struct Measures {
  const ScanReport* scan = nullptr;
  Ms now = 0;
  bool checked = false;
  std::vector<CheckedStream> check;
};

Outcome Evaluate(const Rule& rule, const Measures& m);

// The longest stretch of [from, to) that no span covers (spans disjoint, in
// time order); 0 when all is covered or the stretch is empty.
Ms LongestUncovered(const std::vector<Span>& spans, Ms from, Ms to);

// A duration as a rule writes it, in its largest whole unit: "90d", "24h", "5m", "90s".
std::string RuleDuration(Ms d);

}  // namespace kwfs
