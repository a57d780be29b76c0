// Metrics.cpp: the Prometheus text of a run.
#include "watch/Metrics.h"

#include <cmath>
#include <cstdio>
#include <set>

namespace kwfs {
namespace {

// Whole numbers below 9e15, where a double still holds each integer exactly, are written without
// point or exponent, so timestamps and byte counts stay readable. Other values get 17 significant
// digits, enough to read back the same double.
std::string Number(double v) {
  if (std::isnan(v)) return "NaN";
  char b[40];
  if (v == std::floor(v) && std::fabs(v) < 9e15)
    snprintf(b, sizeof b, "%.0f", v);
  else
    snprintf(b, sizeof b, "%.17g", v);
  return b;
}

double Secs(Ms d) { return (double)d / (double)kSecond; }

}  // namespace

// Works character by character in one pass, so the backslashes it adds are not escaped again. A
// raw line end would otherwise cut the sample in two.
std::string LabelValue(const std::string& v) {
  std::string out;
  for (char c : v) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// Remembers the name for the Sample calls that follow, so a family must be opened before its
// samples and finished before the next one starts.
void MetricsText::Family(const std::string& name, const std::string& help) {
  name_ = name;
  out_ += "# HELP " + name + " " + help + "\n# TYPE " + name + " gauge\n";
}

void MetricsText::Sample(const Labels& labels, double value) {
  out_ += name_ + "{recorder=\"" + LabelValue(recorder_) + "\"";
  // Only values are escaped; label names go out as given and must already be valid.
  for (const auto& [k, v] : labels) out_ += "," + k + "=\"" + LabelValue(v) + "\"";
  out_ += "} " + Number(value) + "\n";
}

void ScanMetrics(MetricsText& m, const Measures& measures, const std::vector<Rule>& rules,
                 const std::vector<Outcome>& outcomes, const std::string& command, double duration_s) {
  // `measures.scan` must be set; it is not checked here.
  const ScanReport& r = *measures.scan;
  auto each = [&](const char* name, const char* help, auto value) {
    m.Family(name, help);
    for (const StreamReport& s : r.streams)
      m.Sample({{"channel", std::to_string(s.channel)}, {"stream", std::to_string(s.stream)}}, value(s));
  };
  // Streams without footage still get a sample in the time families below, with the value 0, so
  // their first and last times are not read.
  auto any = [](const StreamReport& s) { return !s.spans.empty(); };
  // Whole seconds: the integer division drops the rest.
  each("kwfs_stream_recorded_seconds", "Recorded time of the stream, short gaps closed.",
       [](const StreamReport& s) { return (double)(s.recorded / kSecond); });
  // The longest gap over the last 24 hours up to now, and over the windows
  // of the gap expectations.
  std::set<Ms> windows = {24 * kHour};
  // The set keeps windows apart: a rule "within 24h" adds nothing new, whereas a second sample
  // with the same labels would be invalid for Prometheus.
  for (const Rule& rule : rules)
    if (rule.kind == RuleKind::kGap && rule.window) windows.insert(rule.window);
  m.Family("kwfs_stream_gap_seconds", "Longest stretch without footage in the window up to now.");
  for (const StreamReport& s : r.streams)
    for (Ms w : windows)
      m.Sample(
          {{"channel", std::to_string(s.channel)}, {"stream", std::to_string(s.stream)}, {"window", RuleDuration(w)}},
          Secs(LongestUncovered(s.spans, measures.now - w, measures.now)));
  each("kwfs_stream_first_start_timestamp_seconds", "Start of the stream's oldest footage (Unix time).",
       [&](const StreamReport& s) { return any(s) ? Secs(s.first_start) : 0.0; });
  each("kwfs_stream_last_end_timestamp_seconds", "End of the stream's newest footage (Unix time).",
       [&](const StreamReport& s) { return any(s) ? Secs(s.last_end) : 0.0; });
  each("kwfs_stream_retention_seconds", "Time from the stream's first start to its last end.",
       [&](const StreamReport& s) { return any(s) ? Secs(s.last_end - s.first_start) : 0.0; });
  each("kwfs_stream_files", "Recording files of the stream.", [](const StreamReport& s) { return (double)s.files; });
  each("kwfs_stream_bytes", "Bytes of the stream's recording files.",
       [](const StreamReport& s) { return (double)s.bytes; });
  // Disks whose file system figures are unknown get no sample, rather than a 0 that would look
  // like a full disk.
  m.Family("kwfs_disk_size_bytes", "Size of the file system that holds the disk's root.");
  for (const DiskReport& d : r.disks)
    if (d.have_fs) m.Sample({{"disk", std::to_string(d.number)}, {"root", d.root}}, (double)d.fs_size);
  m.Family("kwfs_disk_free_bytes", "Free space of the file system that holds the disk's root.");
  for (const DiskReport& d : r.disks)
    if (d.have_fs) m.Sample({{"disk", std::to_string(d.number)}, {"root", d.root}}, (double)d.fs_free);
  // A run without expectations leaves the whole family out, header included.
  if (!outcomes.empty()) {
    m.Family("kwfs_expectation_met", "1 when the expectation is met, 0 when it is not.");
    // Each outcome still points at its rule, so the rules must be alive here.
    for (const Outcome& o : outcomes) m.Sample({{"rule", o.rule->text}}, o.met ? 1 : 0);
  }
  m.Family("kwfs_scan_duration_seconds", "Time the run took.");
  m.Sample({{"command", command}}, duration_s);
  m.Family("kwfs_last_run_timestamp_seconds", "When the run looked at the tree (Unix time).");
  // The time is the `now` the gaps were measured against, not the moment of writing.
  m.Sample({{"command", command}}, Secs(measures.now));
}

}  // namespace kwfs
