// TimelineHtml.h
//
// The scan report as one self-contained HTML page: a timeline to zoom and pan
// (canvas), tables of the totals per stream, of the gaps and of the disks.
// Script, style and data are all inside the page; it loads nothing and opens
// from disk. The page's own sources are tools/kwfs/html/, built into the
// program (HtmlAssets.h).
//
//   std::string page = WriteHtml(opt, report);
//   std::string err;
//   if (!WriteWhole("report.html", page, err)) { ... err says why ... }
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
#include <vector>

#include "ScanReport.h"

namespace kwfs {

// The page for a scan report; `opt` gives the zone and the window.
std::string WriteHtml(const ScanOptions& opt, const ScanReport& r);

// Writes `text` to `path` whole or not at all: into a temporary file beside
// it, then renamed over it. False with the reason in `err`; no temporary file
// is left behind then, and an existing file at `path` is untouched.
bool WriteWhole(const std::string& path, const std::string& text, std::string& err);

// True when `path` (a file to write) lies inside one of `roots` (folders that
// are read), compared after resolving links and "..". A path that cannot be
// resolved counts as outside.
bool InsideRoots(const std::string& path, const std::vector<std::string>& roots);

}  // namespace kwfs
