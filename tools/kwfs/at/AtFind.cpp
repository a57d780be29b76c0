// AtFind.cpp: the files that hold a moment, found through the library's
// records, descriptors and merged spans; no media library is needed here.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include <zeravure/zeravure.h>

#include "at/At.h"
#include "decode/RecordingName.h"
#include "fs/Walk.h"
#include "scan/ScanCollector.h"

namespace kwfs {
namespace {

struct Where {
  std::string path;
  uint64_t bytes = 0;
  char type = 'N';
};

// `where` is keyed by record address. Holding the records through unique_ptr keeps those addresses
// fixed while the vector grows.
struct StreamFiles {
  std::vector<std::unique_ptr<tag_KWFILEAVINFO>> records;
  std::map<const tag_KWFILEAVINFO*, Where> where;
};

void Resolve(const AtQuery& q, int channel, int stream, StreamFiles& sf, AtStream& out) {
  out.channel = channel;
  out.stream = stream;
  IKWFileAVList list;  // earliest start first
  for (auto& rec : sf.records) list.Add(rec.get());
  CKWFileDescList descs(1);
  descs.Add(&list, "kwfs://localhost/");
  CKWTimeRangeList ranges;
  descs.GetTimeRange(&ranges);
  auto* node = list.m_pHead;
  // Walks two lists in step: the descriptor gives the times, the node the record whose address
  // leads to the path. This relies on both having the same order.
  for (CKWFileDesc* d = descs.GetHead(); d && node; d = descs.GetNext(d), node = node->pNext) {
    Ms start = ToMs(*d->GetTimeS());
    // An end before the start is raised to it, and the empty span then fails the next test.
    Ms end = std::max(start, ToMs(*d->GetTimeE()));
    // Spans are half-open: of files 10:00 to 10:01 and 10:01 to 10:02, the moment 10:01 picks the
    // second alone.
    if (start > q.at || end <= q.at) continue;
    auto it = sf.where.find((const tag_KWFILEAVINFO*)node->pData);
    if (it == sf.where.end()) continue;
    AtFile f;
    f.path = it->second.path;
    f.bytes = it->second.bytes;
    f.type = it->second.type;
    f.start = start;
    f.end = end;
    f.offset = q.at - start;
    out.files.push_back(std::move(f));
  }
  descs.RemoveAll();
  list.RemoveAll();
  std::stable_sort(out.files.begin(), out.files.end(),
                   [](const AtFile& a, const AtFile& b) { return a.start < b.start; });
  if (!out.files.empty()) return;
  // Reached when no file holds the moment. The latest end at or before it wins, and the first
  // start after it, which relies on ranges in time order.
  for (const Span& s : SpansOfRanges(ranges)) {
    if (s.end <= q.at) {
      out.have_before = true;
      out.before = std::max(out.before, s.end);
    } else if (s.start > q.at && !out.have_after) {
      out.have_after = true;
      out.after = s.start;
    }
  }
}

}  // namespace

// Files from all roots go into one map, so a stream spread over several roots is resolved as one.
// The map's key order gives the channel and stream order of `out`, which is untouched if a root
// fails.
bool FindAt(const AtQuery& q, std::vector<AtStream>& out, std::string& err) {
  std::map<std::pair<int, int>, StreamFiles> streams;
  std::vector<std::string> warnings;  // a folder that cannot be read holds nothing found
  for (size_t i = 0; i < q.roots.size(); ++i) {
    auto take = [&](const std::string& folder, const char* name, uint64_t length) {
      CKWFSMp4File mp4;
      RecordingName rn;
      if (!ParseRecordingName(name, strlen(name), length, (int)i + 1, mp4, rn) || !rn.video) return;
      if (!q.channels.Has(rn.channel) || !q.streams.Has(rn.stream)) return;
      StreamFiles& sf = streams[{rn.channel, rn.stream}];
      auto rec = std::make_unique<tag_KWFILEAVINFO>();
      mp4.Setup(rec.get());
      // Must come before the move below, which empties `rec`; the record itself keeps its address.
      sf.where[rec.get()] = Where{JoinPath(folder, name), length, RecordTypeLetter(mp4.GetRecType())};
      sf.records.push_back(std::move(rec));
    };
    std::string why;
    if (!ForEachFile(q.roots[i], take, warnings, why)) {
      err = "cannot read " + q.roots[i] + ": " + why;
      return false;
    }
  }
  for (auto& [key, sf] : streams) {
    out.emplace_back();
    Resolve(q, key.first, key.second, sf, out.back());
  }
  return true;
}

std::string ShellQuote(const std::string& text) {
  bool plain = true;
  // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, do not turn negative and count as
  // control bytes.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) plain = false;
  std::string out;
  if (plain) {
    out = "'";
    // Nothing can be escaped inside single quotes, so a quote closes them, adds an escaped quote
    // and reopens: it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }
  out = "$'";
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      char buf[8];
      // Two hex digits each time: a newline becomes \x0a.
      snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else if (c == '\'' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else {
      out += (char)c;
    }
  }
  return out + "'";
}

std::string PlayCommand(const AtFile& f) {
  char ss[32];
  // Milliseconds are padded to three digits, so 5007 gives 5.007 and not 5.7. FindAt's offsets are
  // never negative.
  snprintf(ss, sizeof ss, "%lld.%03lld", (long long)(f.offset / 1000), (long long)(f.offset % 1000));
  // A path that begins with '-' would be read as an option.
  std::string path = f.path.size() && f.path[0] == '-' ? "./" + f.path : f.path;
  return std::string("ffplay -ss ") + ss + " " + ShellQuote(path);
}

}  // namespace kwfs
