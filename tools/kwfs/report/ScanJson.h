// ScanJson.h
//
// Pieces of the scan's JSON document (schema "kwfs-scan/1") that other
// documents of the same report repeat: the HTML report's data block names
// disks and times exactly as `--json` does.
#pragma once

#include "cli/Json.h"
#include "scan/ScanReport.h"

namespace kwfs {

// A time in the report's zone, or null when there is none.
Json TimeOrNull(const Zone& z, bool have, Ms t);

// One disk of the report, as in `disks[]`.
Json DiskJson(const Zone& z, const DiskReport& d);

// What `streams[]` says of one stream before its spans, gaps and overlaps:
// name, channel, stream, files, bytes, first_start, last_end, recorded_s,
// gap_s, overlap_s, retained_days. Each document adds those lists in its
// own form.
Json StreamFacts(const Zone& z, const StreamReport& s);

// One channel's pictures, as in `pictures[]`.
Json PictureJson(const Zone& z, const PictureReport& p);

// The report's `totals`.
Json TotalsJson(const Zone& z, const ScanReport& r);

}  // namespace kwfs
