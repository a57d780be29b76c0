// ExportFind.cpp: which recordings an export reads. The roots are walked in
// sorted order, as the scan walks them; every name the library parses as a
// video recording of the stream that reaches into the window becomes a
// record in the stream's typed list, the list goes into a descriptor list,
// and the descriptors give the sources in time order.
#include <algorithm>
#include <map>
#include <memory>

#include <zeravure/zeravure.h>

#include "Export.h"
#include "NameCheck.h"
#include "Walk.h"

namespace kwfs {
namespace {

Ms ToMs(const CKWTime& t) {
  return FromCivil(t.GetYear(), t.GetMonth(), t.GetDay(), t.GetHour(), t.GetMinute(), t.GetSecond(), t.GetMS());
}

struct Found {
  std::vector<std::unique_ptr<tag_KWFILEAVINFO>> records;
  std::map<const tag_KWFILEAVINFO*, std::pair<std::string, uint64_t>> where;  // path, length
};

void TakeFolder(const ExportOptions& opt, int disk, const Folder& f, Found& found) {
  for (const FileEntry& e : f.files) {
    if (e.name[0] != 'C') continue;
    uint64_t length = 0;
    if (!Length(f, e, &length)) continue;
    IRMFileInfo info(e.name.c_str(), length);
    CKWFSMp4File mp4;
    CKWTime st, ed;
    if (!mp4.Create(info, disk) || !mp4.IsAvfile()) continue;
    mp4.GetTimeSt(st);
    if (st.IsEmpty() || !NameProblem(e.name.c_str(), mp4).empty()) continue;
    if (mp4.GetChn() + 1 != opt.channel || mp4.GetStream() + 1 != opt.stream) continue;
    mp4.GetTimeEd(ed);
    Ms start = ToMs(st), end = std::max(start, ToMs(ed));
    if (end <= opt.from || start >= opt.to) continue;
    auto rec = std::make_unique<tag_KWFILEAVINFO>();
    mp4.Setup(rec.get());
    found.where[rec.get()] = {JoinPath(f.path, e.name), length};
    found.records.push_back(std::move(rec));
  }
}

bool WalkRoot(const ExportOptions& opt, int disk, const std::string& root, Found& found, std::string& err) {
  std::vector<std::string> stack{root};
  bool top = true;
  while (!stack.empty()) {
    std::string path = std::move(stack.back());
    stack.pop_back();
    Folder f;
    if (!ListFolder(path, f)) {
      if (top) {
        err = "cannot read " + root + ": " + f.warning.substr(f.warning.find(": ") + 2);
        return false;
      }
      continue;  // an unreadable folder below a root: the scan reports it
    }
    top = false;
    TakeFolder(opt, disk, f, found);
    for (size_t i = f.folders.size(); i-- > 0;) stack.push_back(JoinPath(f.path, f.folders[i]));
  }
  return true;
}

}  // namespace

bool FindExportSources(const ExportOptions& opt, std::vector<ExportSource>& out, std::string& err) {
  Found found;
  for (size_t i = 0; i < opt.roots.size(); ++i)
    if (!WalkRoot(opt, (int)i + 1, opt.roots[i], found, err)) return false;
  // The typed list keeps the records in time order; the descriptor list
  // made from it keeps that order, one descriptor per record.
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
  std::stable_sort(out.begin(), out.end(), [](const ExportSource& a, const ExportSource& b) { return a.start < b.start; });
  return true;
}

}  // namespace kwfs
