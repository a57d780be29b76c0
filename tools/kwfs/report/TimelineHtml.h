// TimelineHtml.h
//
// The scan report as one self-contained HTML page: a timeline to zoom and pan
// (canvas), tables of the totals per stream, of the gaps and of the disks.
// Script, style and data are all inside the page; it loads nothing and opens
// from disk. The page's own sources are tools/kwfs/report/html/, built into
// the program (HtmlAssets.h); its timeline (timeline.js) is the one the serve
// page loads too, inlined here before the report's own script.
//
//   std::string why;
//   if (!WriteWholeFile("report.html", WriteHtml(opt, report), why)) { ... }  // AtomicFile.h
//
// The data is one JSON document (schema "kwfs-html/1") in a
// <script type="application/json" id="kwfs-data"> element. Every text of the
// report (file names above all) is in it and only there, with <, > and &
// written as \u escapes, so no name can close the element or become markup;
// bytes that are not UTF-8 become U+FFFD. The page's script shows text only
// through textContent.
//
// Times in the data are whole units (`unit` milliseconds, 1000 when every
// instant of the report falls on a second) after `base`; spans, gaps and
// overlaps are flat lists of [start - end of the one before, length] pairs,
// so a month of one-minute files costs a few bytes per span, not per file.
#pragma once

#include <string>

#include "cli/Json.h"
#include "scan/ScanReport.h"

namespace kwfs {

// The page for a scan report; `opt` gives the zone and the window.
std::string WriteHtml(const ScanOptions& opt, const ScanReport& r);

// The zone as the pages' timeline reads it, over [t0, t1] with a margin:
// {"name", "utc", "offsets": [[from ms, offset ms], ...]}.
Json TimelineZone(const Zone& z, Ms t0, Ms t1);

struct CheckOptions;
struct CheckReport;

// The page for a check report (CheckReport.h; builds with the media
// libraries only): the scan's page of named time with each damaged file
// marked on its stream's row over its named time and listed with its
// verdict and reason, and the playable time of each stream in its table.
std::string WriteCheckHtml(const CheckOptions& opt, const CheckReport& r);

}  // namespace kwfs
