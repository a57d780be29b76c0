// CheckWatch.h
//
// The part of a watched run that only kwfs check has (native build, with
// the media libraries): the measures of the check's streams for the rules,
// its metric families, and judgements remembered between runs.
#pragma once

#include "check/CheckReport.h"
#include "watch/Expect.h"
#include "watch/FolderCache.h"

namespace kwfs {

class MetricsText;

// The rules' view of a check: the scan's report and each stream's files,
// files not ok, named and playable time.
Measures CheckMeasures(const CheckReport& r, Ms now);

// kwfs_check_files{verdict}, kwfs_check_stream_files, kwfs_check_named_seconds,
// kwfs_check_playable_seconds: the values of the check's JSON.
void CheckMetrics(MetricsText& m, const CheckReport& r);

// Judges file `i` of the check, or takes the judgement the state kept for
// the same file; keeps a new judgement in the state. `state` may be null.
media::MediaFacts JudgeRemembered(ScanState* state, size_t i, const CheckedFile& c, double named_s,
                                  const media::JudgeOptions& judge);

}  // namespace kwfs
