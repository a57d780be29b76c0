// Time-range merging against a plain reference: the bytes are a sequence of
// operations on one CKWTimeRangeList (merge a range, clear, copy, take a
// span out through m_pRanges behind the merge's back), and after each one
// the list's spans must be the sort-and-sweep union of everything merged
// since the last clear, less what was taken out, with the overall start and
// end of everything merged. Ranges come at random places, in time order
// either way (the list's fast paths) and with empty or negative ticks.
#include <zeravure/KWTimeRangeList.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "support/TimeRangeSupport.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

using trtest::Span;
using trtest::SweepUnion;

struct Reference {
  std::vector<Span> spans;  // disjoint, in start order
  bool any = false;         // something merged since construction, clear or copy
  int64_t start = 0, end = 0;

  void Merge(const Span& s) {
    if (s.second <= 0) return;
    spans.push_back(s);
    spans = SweepUnion(spans);
    start = any ? std::min(start, s.first) : s.first;
    end = any ? std::max(end, s.first + s.second) : s.first + s.second;
    any = true;
  }
};

// The list's spans from the head, checked against the walk from the tail
// and the element count.
std::vector<Span> Spans(const CKWTimeRangeList& list) {
  std::vector<Span> out, backward;
  for (auto* n = list.m_pRanges->m_pHead; n != nullptr; n = n->pNext)
    out.emplace_back(trtest::MsOf(n->pData->m_start), n->pData->m_tick);
  for (auto* n = list.m_pRanges->m_pTail; n != nullptr; n = n->pPrev)
    backward.emplace(backward.begin(), trtest::MsOf(n->pData->m_start), n->pData->m_tick);
  Check(out == backward && out.size() == list.m_pRanges->m_nCount);
  return out;
}

void Compare(const CKWTimeRangeList& list, const Reference& ref) {
  Check(Spans(list) == ref.spans);
  Check(list.m_start.IsEmpty() == !ref.any && list.m_end.IsEmpty() == !ref.any);
  if (ref.any) Check(trtest::MsOf(list.m_start) == ref.start && trtest::MsOf(list.m_end) == ref.end);
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ == end_; }
  uint64_t Bytes(int n) {
    uint64_t v = 0;
    for (int i = 0; i < n && p_ != end_; ++i) v = v << 8 | *p_++;
    return v;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;  // the reference costs a sort per merge
  Input in(data, size);
  CKWTimeRangeList list;
  Reference ref;
  int64_t last = 0;  // start of the last range merged, for ranges that follow it
  while (!in.empty()) {
    const unsigned op = static_cast<unsigned>(in.Bytes(1)) % 8;
    Span s;
    switch (op) {
      case 0:
        list.Clear();
        ref = Reference();
        break;
      case 1: list = CKWTimeRangeList(list); break;
      case 2: {  // a span taken out through the list itself
        if (ref.spans.empty()) break;
        const size_t at = in.Bytes(1) % ref.spans.size();
        auto* n = list.m_pRanges->m_pHead;
        for (size_t i = 0; i < at && n != nullptr; ++i) n = n->pNext;
        Check(n != nullptr);
        delete static_cast<CKWTimeRange*>(list.m_pRanges->RemoveAt(n));
        ref.spans.erase(ref.spans.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      }
      case 3:  // whole seconds of a few minutes: many joins
        s.first = static_cast<int64_t>(in.Bytes(1)) * 1000;
        s.second = static_cast<int64_t>(static_cast<int8_t>(in.Bytes(1))) * 1000;
        break;
      case 4:  // a range a few seconds either side of the last one
        s.first = std::max<int64_t>(0, last + static_cast<int8_t>(in.Bytes(1)) * 1000);
        s.second = static_cast<int64_t>(in.Bytes(1)) * 1000;
        break;
      case 5:  // anywhere in seven weeks, to the millisecond
        s.first = static_cast<int64_t>(in.Bytes(4));
        s.second = static_cast<int32_t>(in.Bytes(4));
        break;
      default:  // beside the last one, to the millisecond
        s.first = std::max<int64_t>(0, last + static_cast<int16_t>(in.Bytes(2)));
        s.second = static_cast<int64_t>(in.Bytes(2));
        break;
    }
    if (op >= 3) {
      const CKWTimeRange r(trtest::At(s.first), s.second);
      Check(list.Merge(&r) == 0);
      ref.Merge(s);
      last = s.first;
    }
    Compare(list, ref);
  }
  return 0;
}
