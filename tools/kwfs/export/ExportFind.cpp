// ExportFind.cpp: which recordings an export reads. The roots are walked in
// sorted order, as the scan walks them; every name the library parses as a
// video recording of the stream that reaches into the window becomes a
// record in the stream's typed list, the list goes into a descriptor list,
// and the descriptors give the sources in time order.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include <zeravure/zeravure.h>

#include "cli/Diagnostics.h"
#include "export/Export.h"
#include "decode/RecordingName.h"
#include "scan/ScanCollector.h"
#include "fs/Walk.h"

namespace kwfs {
namespace {

// The records of one stream, and where each came from.
struct Found {
  std::vector<std::unique_ptr<tag_KWFILEAVINFO>> records;
  std::map<const tag_KWFILEAVINFO*, std::pair<std::string, uint64_t>> where;  // path, length
};

// The stream's sources in time order: the typed list keeps the records in
// time order; the descriptor list made from it keeps that order, one
// descriptor per record.
std::vector<ExportSource> InTimeOrder(Found& found) {
  std::vector<ExportSource> out;
  IKWFileAVList list;
  for (auto& rec : found.records) list.Add(rec.get());
  CKWFileDescList descs(1);
  descs.Add(&list, "kwfs://localhost/");
  auto* node = list.m_pHead;
  for (CKWFileDesc* d = descs.GetHead(); d && node; d = descs.GetNext(d), node = node->pNext) {
    auto it = found.where.find((const tag_KWFILEAVINFO*)node->pData);
    if (it == found.where.end()) continue;
    ExportSource s;
    s.path = it->second.first;
    s.length = it->second.second;
    s.start = ToMs(*d->GetTimeS());
    s.end = std::max(s.start, ToMs(*d->GetTimeE()));
    out.push_back(std::move(s));
  }
  descs.RemoveAll();
  list.RemoveAll();
  // Equal starts (the same minute on two disks) keep the order of the roots.
  std::stable_sort(out.begin(), out.end(),
                   [](const ExportSource& a, const ExportSource& b) { return a.start < b.start; });
  return out;
}

}  // namespace

bool FindExportStreams(const ExportOptions& opt, const NumberSet& channels, const NumberSet& streams,
                       std::vector<StreamSources>& out, std::string& err) {
  std::map<std::pair<int, int>, Found> found;  // by channel and stream, in ascending order
  std::vector<std::string> warnings;           // an export reads what it can, and says what it cannot
  for (size_t i = 0; i < opt.roots.size(); ++i) {
    auto take = [&](const std::string& folder, const char* name, uint64_t length) {
      CKWFSMp4File mp4;
      RecordingName rn;
      if (!ParseRecordingName(name, strlen(name), length, (int)i + 1, mp4, rn) || !rn.video) return;
      if (!channels.Has(rn.channel) || !streams.Has(rn.stream)) return;
      if (rn.end <= opt.from || rn.start >= opt.to) return;
      Found& f = found[{rn.channel, rn.stream}];
      auto rec = std::make_unique<tag_KWFILEAVINFO>();
      mp4.Setup(rec.get());
      f.where[rec.get()] = {JoinPath(folder, name), length};
      f.records.push_back(std::move(rec));
    };
    std::string why;
    if (!ForEachFile(opt.roots[i], take, warnings, why)) {
      err = "cannot read " + opt.roots[i] + ": " + why;
      return false;
    }
  }
  for (const std::string& w : warnings) WarningText(w);
  for (auto& [key, f] : found) out.push_back(StreamSources{key.first, key.second, InTimeOrder(f)});
  return true;
}

bool FindExportSources(const ExportOptions& opt, std::vector<ExportSource>& out, std::string& err) {
  std::vector<StreamSources> found;
  if (!FindExportStreams(opt, NumberSet::Of(opt.channel), NumberSet::Of(opt.stream), found, err)) return false;
  for (StreamSources& s : found) out = std::move(s.sources);
  return true;
}

}  // namespace kwfs
