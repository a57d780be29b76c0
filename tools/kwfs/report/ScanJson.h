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

}  // namespace kwfs
