// Parse recording names, keep their records in a typed list, merge the
// recorded times into disjoint spans and print them.
#include <zeravure/zeravure.h>

int main() {
  const char* names[] = {"C01S01-20200305T001000Z0600S-T.mp4", "C01S01-20200305T000000Z0600S-T.mp4",
                         "C01S01-20200305T003000Z0300S-A.mp4"};
  tag_KWFILEAVINFO recs[3] = {};
  IKWFileAVList files;  // earliest start first; it keeps pointers, the records stay ours
  for (int i = 0; i < 3; ++i) {
    CKWFSMp4File file;
    if (!file.Init(names[i])) return 1;  // not a recording name
    file.Setup(&recs[i]);
    files.Add(&recs[i]);
  }
  CKWTimeRangeList spans;
  for (CKWListNode* n = files.m_pHead; n != nullptr; n = n->pNext) {
    auto* rec = static_cast<tag_KWFILEAVINFO*>(n->pData);
    CKWTimeRange r;
    r.SetTime(&rec->TimeStart, rec->MSStart, &rec->TimeStop, rec->MSStop);
    spans.Merge(&r);
  }
  spans.Dump();  // overall start and end, then each span: its start and length in ms
}
