// Metrics.h
//
// The Prometheus text exposition format, for the node exporter's textfile
// collector (the file is written whole, so the collector never reads half
// of it). Names follow the Prometheus conventions: a `kwfs_` prefix, base
// units (seconds, bytes) named at the end, gauges only, one HELP and one
// TYPE line per family.
//
//   MetricsText m("recorder-07");
//   m.Family("kwfs_stream_files", "Recording files of the stream.");
//   m.Sample({{"channel", "1"}, {"stream", "1"}}, 1440);
//   std::string text = m.Text();
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "watch/Expect.h"

namespace kwfs {

using Labels = std::vector<std::pair<std::string, std::string>>;

class MetricsText {
 public:
  // Every sample carries recorder="NAME" first.
  explicit MetricsText(std::string recorder) : recorder_(std::move(recorder)) {}

  // Starts a family of gauges; its samples follow.
  void Family(const std::string& name, const std::string& help);
  void Sample(const Labels& labels, double value);

  const std::string& Text() const { return out_; }

 private:
  std::string recorder_, name_, out_;
};

// A label value as the format wants it: backslash, double quote and line
// end escaped.
std::string LabelValue(const std::string& v);

// The families every run writes: the streams and disks of the scan, the
// expectations and the run itself (`command`: "scan" or "check").
void ScanMetrics(MetricsText& m, const Measures& measures, const std::vector<Rule>& rules,
                 const std::vector<Outcome>& outcomes, const std::string& command, double duration_s);

}  // namespace kwfs
