// Merging into disjoint spans: the joins and insertions of short sequences,
// the overall times, copies, dumps, a span that absorbs thousands of others,
// lists changed behind the merge's back, spans of other kinds that a caller
// puts in, lists on several threads at once, and random merges checked
// against a plain sort-and-sweep union.
#include <zeravure/KWTimeRangeList.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/TimeRangeSupport.h"

using trtest::At;
using trtest::MsOf;

namespace {

using trtest::Span;
using trtest::SweepUnion;

std::vector<Span> Spans(const CKWTimeRangeList& list) {
  std::vector<Span> out;
  for (auto* n = list.m_pRanges->m_pHead; n != nullptr; n = n->pNext) {
    out.emplace_back(MsOf(n->pData->m_start), n->pData->m_tick);
  }
  std::vector<Span> backward;
  for (auto* n = list.m_pRanges->m_pTail; n != nullptr; n = n->pPrev) {
    backward.emplace(backward.begin(), MsOf(n->pData->m_start), n->pData->m_tick);
  }
  EXPECT_EQ(out, backward) << "the next and previous links disagree";
  EXPECT_EQ(out.size(), list.m_pRanges->m_nCount);
  return out;
}

void MergeAll(CKWTimeRangeList& list, const std::vector<Span>& spans) {
  for (const Span& s : spans) {
    const CKWTimeRange r(At(s.first), s.second);
    EXPECT_EQ(list.Merge(&r), 0);
  }
}

constexpr int64_t kS = 1000;

CKWListT<CKWTimeRange*>::Node* RangeNodeAt(const CKWTimeRangeList& list, int index) {
  auto* n = list.m_pRanges->m_pHead;
  for (int i = 0; i < index && n != nullptr; ++i) n = n->pNext;
  return n;
}

TEST(TimeRangeList, MergesJoinOrInsertInStartOrder) {
  struct Case {
    const char* name;
    std::vector<Span> merged;
    std::vector<Span> spans;
    int64_t overall_start, overall_end;
  } cases[] = {
      {"two apart", {{0, 10 * kS}, {20 * kS, 10 * kS}}, {{0, 10 * kS}, {20 * kS, 10 * kS}}, 0, 30 * kS},
      {"the gap filled", {{0, 10 * kS}, {20 * kS, 10 * kS}, {10 * kS, 10 * kS}}, {{0, 30 * kS}}, 0, 30 * kS},
      {"earlier one goes first", {{20 * kS, 10 * kS}, {0, 10 * kS}}, {{0, 10 * kS}, {20 * kS, 10 * kS}}, 0, 30 * kS},
      {"inside changes nothing", {{0, 10 * kS}, {5 * kS, 2 * kS}}, {{0, 10 * kS}}, 0, 10 * kS},
      {"one covers three",
       {{0, 10 * kS}, {20 * kS, 10 * kS}, {40 * kS, 10 * kS}, {5 * kS, 40 * kS}},
       {{0, 50 * kS}},
       0,
       50 * kS},
      {"1 ms apart stay two",
       {{0, 10 * kS}, {10 * kS + 1, 10 * kS - 1}},
       {{0, 10 * kS}, {10 * kS + 1, 10 * kS - 1}},
       0,
       20 * kS},
      {"touching join", {{0, 10 * kS}, {10 * kS, 10 * kS}}, {{0, 20 * kS}}, 0, 20 * kS},
      {"touching on the left", {{10 * kS, 10 * kS}, {0, 10 * kS}}, {{0, 20 * kS}}, 0, 20 * kS},
      {"middle joins both neighbours",
       {{0, kS}, {5 * kS, kS}, {10 * kS, kS}, {kS, 4 * kS}},
       {{0, 6 * kS}, {10 * kS, kS}},
       0,
       11 * kS},
      {"empty and negative ranges ignored", {{5 * kS, 0}, {7 * kS, -3}}, {}, -1, -1},
  };
  for (const Case& c : cases) {
    CKWTimeRangeList list;
    MergeAll(list, c.merged);
    EXPECT_EQ(Spans(list), c.spans) << c.name;
    if (c.overall_start < 0) {
      EXPECT_TRUE(list.GetTimeS()->IsEmpty()) << c.name;
      EXPECT_TRUE(list.GetTimeE()->IsEmpty()) << c.name;
    } else {
      CKWTime s, e;
      list.GetTimeS(s);
      list.GetTimeE(e);
      EXPECT_EQ(MsOf(s), c.overall_start) << c.name;
      EXPECT_EQ(MsOf(e), c.overall_end) << c.name;
    }
  }
}

TEST(TimeRangeList, MergeKeepsTheCallersRangeAndIgnoresNull) {
  CKWTimeRangeList list;
  EXPECT_EQ(list.Merge(nullptr), 0);
  EXPECT_EQ(list.m_pRanges->m_nCount, 0u);
  EXPECT_TRUE(list.GetTimeS()->IsEmpty());

  const CKWTimeRange first(At(0), 10 * kS);
  CKWTimeRange second(At(5 * kS), 20 * kS);
  list.Merge(&first);
  list.Merge(&second);
  EXPECT_EQ(MsOf(second.m_start), 5 * kS);
  EXPECT_EQ(second.m_tick, 20 * kS);
  ASSERT_EQ(list.m_pRanges->m_nCount, 1u);
  EXPECT_NE(list.m_pRanges->m_pHead->pData, &first);
  EXPECT_NE(list.m_pRanges->m_pHead->pData, &second);
}

TEST(TimeRangeList, OverallTimesWidenOnlyAndClearEmptiesThem) {
  CKWTimeRangeList list;
  MergeAll(list, {{10 * kS, kS}, {0, kS}, {30 * kS, kS}, {12 * kS, kS}});
  EXPECT_EQ(MsOf(*list.GetTimeS()), 0);
  EXPECT_EQ(MsOf(*list.GetTimeE()), 31 * kS);

  list.Clear();
  EXPECT_EQ(list.m_pRanges->m_nCount, 0u);
  EXPECT_EQ(list.m_pRanges->m_pBlocks, nullptr);
  EXPECT_TRUE(list.GetTimeS()->IsEmpty());
  EXPECT_TRUE(list.GetTimeE()->IsEmpty());

  MergeAll(list, {{50 * kS, 2 * kS}});
  EXPECT_EQ(MsOf(*list.GetTimeS()), 50 * kS);
  EXPECT_EQ(MsOf(*list.GetTimeE()), 52 * kS);
  EXPECT_EQ(Spans(list), (std::vector<Span>{{50 * kS, 2 * kS}}));
}

TEST(TimeRangeList, CopiesAreIndependentAndSelfAssignmentChangesNothing) {
  auto* source = new CKWTimeRangeList;
  MergeAll(*source, {{0, kS}, {10 * kS, kS}, {20 * kS, kS}});
  const std::vector<Span> spans = Spans(*source);
  ASSERT_EQ(spans.size(), 3u);

  CKWTimeRangeList assigned;
  MergeAll(assigned, {{100 * kS, kS}});
  assigned = *source;
  CKWTimeRangeList copied(*source);
  EXPECT_NE(assigned.m_pRanges->m_pHead->pData, source->m_pRanges->m_pHead->pData);
  delete source;

  for (CKWTimeRangeList* list : {&assigned, &copied}) {
    EXPECT_EQ(Spans(*list), spans);
    EXPECT_EQ(MsOf(*list->GetTimeS()), 0);
    EXPECT_EQ(MsOf(*list->GetTimeE()), 21 * kS);
  }

  copied = copied;
  EXPECT_EQ(Spans(copied), spans);

  // The copy merges on its own: the join lands between its first two spans.
  MergeAll(assigned, {{kS, 9 * kS}});
  EXPECT_EQ(Spans(assigned), (std::vector<Span>{{0, 11 * kS}, {20 * kS, kS}}));
  EXPECT_EQ(Spans(copied), spans);
}

TEST(TimeRangeList, ToStringAndDumpText) {
  CKWTimeRangeList list;
  CKWString empty(0, 5);
  list.ToString(empty);
  EXPECT_STREQ(empty.GetString(), "tms = 2000-00-00 00:00:00.000 tme = 2000-00-00 00:00:00.000\n");

  const PKTIME t = KWMakePKTime(2020, 3, 5, 14, 7, 9);
  const CKWTimeRange a(CKWTime(&t, 100), 1500);
  CKWTimeRange c(CKWTime(&t, 100), 1000);
  c.m_start += 120;
  list.Merge(&c);
  list.Merge(&a);

  PrintCapture out;
  list.Dump();
  EXPECT_EQ(out.text(),
            "tms = 2020-03-05 14:07:09.100 tme = 2020-03-05 14:09:10.100\n"
            "start = 2020-03-05 14:07:09.100 range = 1500\n"
            "start = 2020-03-05 14:09:09.100 range = 1000\n"
            "\n");
}

TEST(TimeRangeList, OneSpanAbsorbsTenThousandFragments) {
  CKWTimeRangeList list;
  std::vector<Span> fragments;
  for (int64_t i = 0; i < 10000; ++i) fragments.emplace_back(i * 10, 5);
  MergeAll(list, fragments);
  ASSERT_EQ(list.m_pRanges->m_nCount, 10000u);
  MergeAll(list, {{3, 100000}});
  EXPECT_EQ(Spans(list), (std::vector<Span>{{0, 100003}}));
  EXPECT_EQ(MsOf(*list.GetTimeE()), 100003);
}

TEST(TimeRangeList, ListsChangedDirectlyStillMergeSoundly) {
  // A span taken out through m_pRanges: the next merges see the list as it is.
  CKWTimeRangeList list;
  MergeAll(list, {{0, kS}, {10 * kS, kS}, {20 * kS, kS}});
  delete list.m_pRanges->RemoveAt(list.m_pRanges->m_pHead->pNext);
  MergeAll(list, {{kS, 9 * kS}, {15 * kS, kS}});
  EXPECT_EQ(Spans(list), (std::vector<Span>{{0, 10 * kS}, {15 * kS, kS}, {20 * kS, kS}}));

  // Everything taken out and other spans put in, out of order: merges walk
  // the list from the head as it stands.
  while (list.m_pRanges->m_nCount > 0) delete list.m_pRanges->RemoveAt(list.m_pRanges->m_pHead);
  list.m_pRanges->AddTail(new CKWTimeRange(At(50 * kS), kS));
  list.m_pRanges->AddTail(new CKWTimeRange(At(30 * kS), kS));
  MergeAll(list, {{40 * kS, kS}, {31 * kS, 9 * kS}});
  EXPECT_EQ(Spans(list), (std::vector<Span>{{30 * kS, 11 * kS}, {50 * kS, kS}}));
  // Back in order, so later merges take the quick path again and still agree.
  MergeAll(list, {{60 * kS, kS}, {0, kS}, {42 * kS, 7 * kS}});
  EXPECT_EQ(Spans(list),
            (std::vector<Span>{{0, kS}, {30 * kS, 11 * kS}, {42 * kS, 7 * kS}, {50 * kS, kS}, {60 * kS, kS}}));
}

// Spans a caller puts in through m_pRanges that are not plain ranges: one
// larger than a range (from the heap) and one of a range's size (from the
// pool). Each is deleted as its own kind, exactly once, whether a merge
// absorbs it, Clear() drops it or the list goes.
int g_destroyed = 0;
struct WideSpan : CKWTimeRange {
  WideSpan(int64_t start, int64_t tick) : CKWTimeRange(At(start), tick), m_more{} {}
  ~WideSpan() override { ++g_destroyed; }
  int64_t m_more[6];
};
struct SameSizeSpan : CKWTimeRange {
  SameSizeSpan(int64_t start, int64_t tick) : CKWTimeRange(At(start), tick) {}
  ~SameSizeSpan() override { ++g_destroyed; }
};
static_assert(sizeof(SameSizeSpan) == sizeof(CKWTimeRange), "a derived span of a range's size");

TEST(TimeRangeList, SpansOfOtherKindsAreDeletedAsTheirOwn) {
  struct Case {
    const char* what;
    bool absorb;        // a merge covers the caller's spans
    bool clear;         // Clear() before the list goes
    bool mixed_blocks;  // the caller changed the block size midway, so nodes lie in blocks of two sizes
  };
  const Case cases[] = {{"the list goes", false, false, false},
                        {"cleared", false, true, false},
                        {"absorbed", true, false, false},
                        {"blocks of two sizes", false, false, true}};
  for (const Case& c : cases) {
    g_destroyed = 0;
    {
      CKWTimeRangeList list;
      std::vector<Span> spans;
      for (int64_t i = 0; i < 300; ++i) {
        spans.emplace_back(((i * 7919) % 300) * 10 * kS, kS);  // shuffled
        if (c.mixed_blocks && i == 150) list.m_pRanges->m_nBlockSize = 5;
        MergeAll(list, {spans.back()});
      }
      // Between the spans at 100 s and 110 s, and between 200 s and 210 s.
      list.m_pRanges->InsertPrev(RangeNodeAt(list, 11), new WideSpan(104 * kS, kS));
      list.m_pRanges->InsertPrev(RangeNodeAt(list, 22), new SameSizeSpan(204 * kS, kS));
      spans.insert(spans.end(), {{104 * kS, kS}, {204 * kS, kS}});
      const std::vector<Span> more = {{3000 * kS, kS}, {5 * kS, kS}};  // the index takes the list in again
      MergeAll(list, more);
      spans.insert(spans.end(), more.begin(), more.end());
      ASSERT_EQ(list.m_pRanges->m_nCount, 304u) << c.what;
      if (c.absorb) {
        MergeAll(list, {{100 * kS, 120 * kS}});
        spans.emplace_back(100 * kS, 120 * kS);
        EXPECT_EQ(g_destroyed, 2) << c.what;
        EXPECT_EQ(Spans(list), SweepUnion(spans)) << c.what;
      }
      if (c.clear) {
        list.Clear();
        EXPECT_EQ(g_destroyed, 2) << c.what;
        EXPECT_EQ(list.m_pRanges->m_nCount, 0u) << c.what;
        MergeAll(list, {{0, kS}});
        EXPECT_EQ(Spans(list), (std::vector<Span>{{0, kS}})) << c.what;
      }
    }
    EXPECT_EQ(g_destroyed, 2) << c.what;
  }
}

TEST(TimeRangeList, ListsOnSeveralThreadsShareThePool) {
  constexpr int kThreads = 4;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      std::mt19937_64 rng(static_cast<uint64_t>(t) + 7);
      for (int round = 0; round < 20; ++round) {
        std::vector<Span> spans;
        for (int i = 0; i < 2000; ++i) spans.emplace_back(static_cast<int64_t>(rng() % 100000) * 3, 1 + rng() % 5);
        CKWTimeRangeList list;
        for (const Span& s : spans) {
          const CKWTimeRange r(At(s.first), s.second);
          list.Merge(&r);
        }
        std::vector<Span> got;
        for (auto* n = list.m_pRanges->m_pHead; n != nullptr; n = n->pNext) {
          got.emplace_back(MsOf(n->pData->m_start), n->pData->m_tick);
        }
        if (got != SweepUnion(spans)) ++wrong[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << t;
}

TEST(TimeRangeList, RandomMergesMatchTheSortAndSweepUnion) {
  std::mt19937_64 rng(20261222);
  for (int round = 0; round < 50; ++round) {
    // Starts on a coarse grid with short ticks, so that touching, 1 ms gaps,
    // equal starts and long absorbing runs all come up often.
    const int count = 500 + static_cast<int>(rng() % 3000);
    const int64_t grid = 1 + static_cast<int64_t>(rng() % 7);
    const int64_t width = count * (2 + static_cast<int64_t>(rng() % 30));
    std::vector<Span> spans;
    for (int i = 0; i < count; ++i) {
      const int64_t start = static_cast<int64_t>(rng() % width) * grid;
      int64_t tick = static_cast<int64_t>(rng() % (grid * 12)) - 1;
      if (rng() % 50 == 0) tick = static_cast<int64_t>(rng() % (width * grid / 4));
      spans.emplace_back(start, tick);
    }
    // Orders: as drawn, ascending, descending, ascending with a few out of
    // place, and from both ends of the ascending order by turns.
    switch (round % 5) {
      case 1: std::sort(spans.begin(), spans.end()); break;
      case 2: std::sort(spans.rbegin(), spans.rend()); break;
      case 3:
        std::sort(spans.begin(), spans.end());
        for (int i = 0; i < count / 50; ++i) std::swap(spans[rng() % spans.size()], spans[rng() % spans.size()]);
        break;
      case 4: {
        std::sort(spans.begin(), spans.end());
        std::vector<Span> ends;
        for (size_t lo = 0, hi = spans.size(); lo < hi;)
          ends.push_back(ends.size() % 2 == 0 ? spans[--hi] : spans[lo++]);
        spans = ends;
        break;
      }
      default: break;
    }
    CKWTimeRangeList list;
    MergeAll(list, spans);
    const std::vector<Span> expected = SweepUnion(spans);
    ASSERT_EQ(Spans(list), expected) << "round " << round;
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(MsOf(*list.GetTimeS()), expected.front().first) << "round " << round;
    EXPECT_EQ(MsOf(*list.GetTimeE()), expected.back().first + expected.back().second) << "round " << round;

    // The overall end is written as the base library writes the last span's end.
    CKWTime last_end;
    list.m_pRanges->m_pTail->pData->GetTimeE(last_end);
    EXPECT_EQ(list.GetTimeE()->m_time, last_end.m_time) << "round " << round;
    EXPECT_EQ(list.GetTimeE()->m_ms, last_end.m_ms) << "round " << round;

    // A copy keeps merging the same way.
    CKWTimeRangeList copy(list);
    const std::vector<Span> more = {{0, 3}, {width * grid / 2, 40}, {width * grid + 5, 1}};
    MergeAll(copy, more);
    std::vector<Span> all = spans;
    all.insert(all.end(), more.begin(), more.end());
    ASSERT_EQ(Spans(copy), SweepUnion(all)) << "round " << round;
  }
}

TEST(TimeRangeList, TimesWithFieldsOutOfRangeMergeByTheirInstants) {
  // Hour 25, second 61, 31 February, month 13: the spans are the instants'
  // union, and the overall end is the base library's own writing of it.
  std::mt19937_64 rng(7);
  for (int round = 0; round < 20; ++round) {
    CKWTimeRangeList list;
    std::vector<Span> spans;
    for (int i = 0; i < 400; ++i) {
      const PKTIME t =
          KWMakePKTime(2020 + static_cast<int>(rng() % 3), static_cast<int>(rng() % 16), static_cast<int>(rng() % 32),
                       static_cast<int>(rng() % 32), static_cast<int>(rng() % 64), static_cast<int>(rng() % 64));
      const CKWTimeRange r(CKWTime(&t, static_cast<uint16_t>(rng() % 2000)),
                           1 + static_cast<int64_t>(rng() % 200000000));
      list.Merge(&r);
      spans.emplace_back(MsOf(r.m_start), r.m_tick);
    }
    ASSERT_EQ(Spans(list), SweepUnion(spans)) << "round " << round;
    CKWTime last_end;
    list.m_pRanges->m_pTail->pData->GetTimeE(last_end);
    EXPECT_EQ(list.GetTimeE()->m_time, last_end.m_time) << "round " << round;
    EXPECT_EQ(list.GetTimeE()->m_ms, last_end.m_ms) << "round " << round;
    EXPECT_EQ(MsOf(*list.GetTimeS()), SweepUnion(spans).front().first) << "round " << round;
  }
}

TEST(TimeRangeList, TicksPastTheLastInstantSaturateTheOverallEnd) {
  CKWTimeRangeList list;
  MergeAll(list, {{0, kS}, {10 * kS, kS}, {5 * kS, std::numeric_limits<int64_t>::max()}, {3 * kS, 1}});
  EXPECT_EQ(Spans(list), (std::vector<Span>{{0, kS}, {3 * kS, 1}, {5 * kS, std::numeric_limits<int64_t>::max()}}));
  EXPECT_EQ(trtest::Text(*list.GetTimeE()), "2063-12-31 23:59:59.999");
}

// The list's merge done the plain way: at every level walk the spans from the
// first, widen the first one the range overlaps by its own Merge, take it out
// and merge it in turn; insert the last one before the first span that starts
// later, widening the overall times.
struct PlainMerge {
  std::vector<CKWTimeRange> spans;
  CKWTime start, end;

  void Merge(const CKWTimeRange& range) {
    if (range.IsEmpty()) return;
    CKWTimeRange cover(range);
    for (;;) {
      auto hit = std::find_if(spans.begin(), spans.end(), [&](const CKWTimeRange& r) { return r.IsOverlapped(cover); });
      if (hit == spans.end()) break;
      CKWTimeRange widened = *hit;
      widened.Merge(cover);
      spans.erase(hit);
      cover = widened;
    }
    if (start.IsEmpty() || CKWTime::GetTimeSpan(start, cover.m_start) > 0) start = cover.m_start;
    CKWTime e;
    cover.GetTimeE(e);
    if (end.IsEmpty() || CKWTime::GetTimeSpan(e, end) > 0) end = e;
    auto at = std::find_if(spans.begin(), spans.end(),
                           [&](const CKWTimeRange& r) { return CKWTime::GetTimeSpan(r.m_start, cover.m_start) > 0; });
    spans.insert(at, cover);
  }
};

// Times as the list holds them, packed fields and milliseconds as they stand.
using Written = std::pair<PKTIME, uint16_t>;
Written WrittenOf(const CKWTime& t) { return {t.m_time, t.m_ms}; }

TEST(TimeRangeList, MergesWriteExactlyWhatThePlainWalkWrites) {
  // Packed values of every kind: ordinary dates, fields out of range, the
  // empty time and times by the last representable instant. Whichever span's
  // start survives a join, and how each end is written, must be the plain
  // walk's, not merely the same instant.
  std::mt19937_64 rng(31);
  for (int round = 0; round < 60; ++round) {
    CKWTimeRangeList list;
    PlainMerge plain;
    for (int step = 0; step < 500; ++step) {
      PKTIME t = 0;
      uint16_t ms = static_cast<uint16_t>(rng() % 1000);
      switch (round % 4) {
        case 0:
          t = KWMakePKTime(2020, 1 + static_cast<int>(rng() % 2), 1 + static_cast<int>(rng() % 3),
                           static_cast<int>(rng() % 2), static_cast<int>(rng() % 3), static_cast<int>(rng() % 60));
          break;
        case 1:
          t = static_cast<PKTIME>(rng());
          ms = static_cast<uint16_t>(rng() % 3000);
          break;
        case 2:
          t = rng() % 8 == 0 ? 0
                             : KWMakePKTime(2000, static_cast<int>(rng() % 2), static_cast<int>(rng() % 3), 0, 0,
                                            static_cast<int>(rng() % 5));
          break;
        default:
          t = KWMakePKTime(2063, 12 + static_cast<int>(rng() % 4), 31, 23 + static_cast<int>(rng() % 9), 59,
                           50 + static_cast<int>(rng() % 14));
          break;
      }
      int64_t tick = static_cast<int64_t>(rng() % 20000) - 100;
      if (rng() % 30 == 0) tick = static_cast<int64_t>(rng() >> 1);
      const CKWTimeRange r(CKWTime(&t, ms), tick);
      list.Merge(&r);
      plain.Merge(r);
      if (rng() % 97 == 0) list = CKWTimeRangeList(list);
      if (rng() % 211 == 0) {
        list.Clear();
        plain = PlainMerge();
      }
    }
    std::vector<std::pair<Written, int64_t>> got, want;
    for (auto* n = list.m_pRanges->m_pHead; n != nullptr; n = n->pNext)
      got.emplace_back(WrittenOf(n->pData->m_start), n->pData->m_tick);
    for (const CKWTimeRange& r : plain.spans) want.emplace_back(WrittenOf(r.m_start), r.m_tick);
    ASSERT_EQ(got, want) << "round " << round;
    EXPECT_EQ(WrittenOf(*list.GetTimeS()), WrittenOf(plain.start)) << "round " << round;
    EXPECT_EQ(WrittenOf(*list.GetTimeE()), WrittenOf(plain.end)) << "round " << round;
  }
}

}  // namespace
