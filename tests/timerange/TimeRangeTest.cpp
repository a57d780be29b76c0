// Time range arithmetic: overlap and containment at the edges, the setters'
// order and emptiness rules, merging, ends of long and negative spans, dumps.
#include <zeravure/KWTimeRange.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/TimeRangeSupport.h"

using trtest::At;
using trtest::MsOf;

namespace {

// from_ms counts from trtest::Origin() and must not be negative, since At() only moves forward and
// would give the origin itself. The tick may be zero or negative.
CKWTimeRange Span(int64_t from_ms, int64_t tick) { return CKWTimeRange(At(from_ms), tick); }

TEST(TimeRange, OverlapIsSymmetricAndTouchingCounts) {
  struct Case {
    const char* name;
    int64_t a_start, a_tick, b_start, b_tick;
    bool overlap;
  } cases[] = {
      {"touching ranges overlap", 0, 10000, 10000, 10000, true},
      {"1 ms apart stay apart", 0, 10000, 10001, 9999, false},
      {"one inside the other", 0, 10000, 5000, 1000, true},
      {"same start", 3000, 1, 3000, 7, true},
      {"far apart", 0, 1000, 50000, 1000, false},
      {"empty range at the other's end", 0, 10000, 10000, 0, true},
      {"empty range 1 ms past the end", 0, 10000, 10001, 0, false},
  };
  // Ranges are closed at both ends: 0 + 10000 meets a start at 10000, while a start at 10001
  // leaves a 1 ms gap. Each pair is asked both ways round, because the answer must not depend on
  // which range is the receiver.
  for (const Case& c : cases) {
    const CKWTimeRange a = Span(c.a_start, c.a_tick);
    const CKWTimeRange b = Span(c.b_start, c.b_tick);
    EXPECT_EQ(a.IsOverlapped(b), c.overlap) << c.name;
    EXPECT_EQ(b.IsOverlapped(a), c.overlap) << c.name << " (other order)";
  }
}

TEST(TimeRange, ContainHoldsFromStartToEndInclusive) {
  const CKWTimeRange r = Span(1000, 10000);
  EXPECT_FALSE(r.IsContain(At(999)));
  EXPECT_TRUE(r.IsContain(At(1000)));
  EXPECT_TRUE(r.IsContain(At(11000)));
  EXPECT_FALSE(r.IsContain(At(11001)));

  // With tick 0 the start and the end are one instant, so the range still contains exactly that
  // instant and nothing 1 ms later.
  const CKWTimeRange point = Span(1000, 0);
  EXPECT_TRUE(point.IsContain(At(1000)));
  EXPECT_FALSE(point.IsContain(At(1001)));

  // The time lies before the range's start, not the range before the time.
  EXPECT_TRUE(r < At(999));
  // The comparison is strict and looks at the start alone: the start itself does not count as
  // before, nor does 20000, which lies past the end at 11000.
  EXPECT_FALSE(r < At(1000));
  EXPECT_FALSE(r < At(20000));
}

TEST(TimeRange, SetTimeFromPackedTimesTakesThemInTimeOrder) {
  const PKTIME early = KWMakePKTime(2020, 3, 5, 10, 0, 0);
  const PKTIME late = KWMakePKTime(2020, 3, 5, 10, 0, 10);

  CKWTimeRange forward, backward;
  ASSERT_EQ(forward.SetTime(&early, 250, &late, 500), 0);
  ASSERT_EQ(backward.SetTime(&late, 500, &early, 250), 0);
  // 10 s between the packed times plus 500 - 250 ms gives 10250. The milliseconds must travel with
  // their own packed time when the two are swapped, or the backward range would get another start
  // and tick.
  EXPECT_EQ(forward.m_tick, 10250);
  EXPECT_EQ(forward.m_start.m_time, early);
  EXPECT_EQ(forward.m_start.m_ms, 250);
  EXPECT_EQ(backward.m_tick, forward.m_tick);
  EXPECT_EQ(backward.m_start.m_time, forward.m_start.m_time);
  EXPECT_EQ(backward.m_start.m_ms, forward.m_start.m_ms);

  CKWTimeRange one_ms;
  one_ms.SetTime(&early, 1, &early, 2);
  EXPECT_EQ(one_ms.m_tick, 1);

  // Equal endpoints are accepted with 0, yet they wipe the earlier 5000 ms span, start included.
  // The return value therefore does not tell a caller that the range became empty.
  CKWTimeRange equal = Span(0, 5000);
  ASSERT_EQ(equal.SetTime(&early, 7, &early, 7), 0);
  EXPECT_TRUE(equal.m_start.IsEmpty());
  EXPECT_EQ(equal.m_tick, 0);
}

TEST(TimeRange, SetTimeFromPackedTimesRefusesNullAndKeepsTheRange) {
  const PKTIME t = KWMakePKTime(2020, 3, 5, 10, 0, 0);
  // The range begins with a known start and tick so that a refused call can be seen to leave both
  // untouched, whichever of the two pointers is null.
  CKWTimeRange r = Span(1000, 2000);
  EXPECT_EQ(r.SetTime(nullptr, 0, &t, 0), -4);
  EXPECT_EQ(r.SetTime(&t, 0, nullptr, 0), -4);
  EXPECT_EQ(MsOf(r.m_start), 1000);
  EXPECT_EQ(r.m_tick, 2000);
}

TEST(TimeRange, SetTimeFromPackedTimesIsExactForMonthLongSpans) {
  // 30 days are more than 2^31 ms; the span must not wrap to a negative one.
  const PKTIME s = KWMakePKTime(2020, 1, 1, 0, 0, 0);
  const PKTIME e = KWMakePKTime(2020, 1, 31, 0, 0, 0);
  CKWTimeRange r;
  ASSERT_EQ(r.SetTime(&s, 0, &e, 0), 0);
  // int64_t{30} makes the product 64 bits wide; 2592000000 does not fit a 32-bit int.
  EXPECT_EQ(r.m_tick, int64_t{30} * 86400000);
  EXPECT_EQ(r.m_start.m_time, s);
}

TEST(TimeRange, SetTimeEMovesTheEndOrTheStart) {
  // Without a start there is nothing to measure from, so the given end becomes the start as well,
  // with tick 0.
  CKWTimeRange empty_start;
  ASSERT_EQ(empty_start.SetTimeE(At(5000)), 0);
  EXPECT_EQ(MsOf(empty_start.m_start), 5000);
  EXPECT_EQ(empty_start.m_tick, 0);
  EXPECT_TRUE(empty_start.IsEmpty());

  // The end moves from 20000 back to 12000 and the start stays, so the tick is 12000 - 10000 =
  // 2000.
  CKWTimeRange later = Span(10000, 10000);
  ASSERT_EQ(later.SetTimeE(At(12000)), 0);
  EXPECT_EQ(MsOf(later.m_start), 10000);
  EXPECT_EQ(later.m_tick, 2000);

  // 5 s before the start of a 10 s range: a 15 s range from that time.
  CKWTimeRange before = Span(10000, 10000);
  // The old end at 20000 is kept and the given time becomes the start: 20000 - 5000 = 15000.
  ASSERT_EQ(before.SetTimeE(At(5000)), 0);
  EXPECT_EQ(MsOf(before.m_start), 5000);
  EXPECT_EQ(before.m_tick, 15000);

  CKWTimeRange refused = Span(10000, 10000);
  EXPECT_EQ(refused.SetTimeE(CKWTime()), -4);
  EXPECT_EQ(MsOf(refused.m_start), 10000);
  EXPECT_EQ(refused.m_tick, 10000);
}

TEST(TimeRange, SetTimeSMovesTheWholeSpan) {
  CKWTimeRange r = Span(0, 10000);
  // Only the start is replaced; the tick stays 10000, so the end follows to 60000 + 10000 = 70000.
  ASSERT_EQ(r.SetTimeS(At(60000)), 0);
  CKWTime end;
  r.GetTimeE(end);
  EXPECT_EQ(r.m_tick, 10000);
  EXPECT_EQ(MsOf(end), 70000);
}

TEST(TimeRange, MergeGivesTheSmallestCover) {
  struct Case {
    const char* name;
    int64_t a_start, a_tick, b_start, b_tick, start, tick;
  } cases[] = {
      {"disjoint, other later", 0, 10000, 20000, 10000, 0, 30000},
      {"other covers this", 5000, 1000, 0, 10000, 0, 10000},
      {"other begins earlier, ends inside", 5000, 10000, 0, 8000, 0, 15000},
      {"same start, other longer", 0, 1000, 0, 4000, 0, 4000},
      {"same start, other shorter", 0, 4000, 0, 1000, 0, 4000},
      {"other inside", 0, 10000, 2000, 3000, 0, 10000},
  };
  // The result runs from the earlier start to the later end: 5000..15000 merged with 0..8000 gives
  // 0..15000. Disjoint ranges are joined too, gap included, so a caller that wants only real
  // overlaps joined has to ask IsOverlapped() first.
  for (const Case& c : cases) {
    CKWTimeRange a = Span(c.a_start, c.a_tick);
    const CKWTimeRange b = Span(c.b_start, c.b_tick);
    EXPECT_EQ(a.Merge(b), 0);
    EXPECT_EQ(MsOf(a.m_start), c.start) << c.name;
    EXPECT_EQ(a.m_tick, c.tick) << c.name;
    EXPECT_EQ(MsOf(b.m_start), c.b_start) << c.name << ": the other is unchanged";
    EXPECT_EQ(b.m_tick, c.b_tick) << c.name << ": the other is unchanged";
  }
}

TEST(TimeRange, TickOperatorsAndEmptiness) {
  CKWTimeRange r = Span(0, 1000);
  r -= 400;
  EXPECT_EQ(r.m_tick, 600);
  // Subtracting stops at zero (600 - 601 gives 0), whereas adding a negative amount does not (250
  // - 1000 gives -750). GetTickMS() reports such a negative tick as 0 while m_tick keeps it.
  r -= 601;
  EXPECT_EQ(r.m_tick, 0);
  EXPECT_TRUE(r.IsEmpty());
  r += 250;
  EXPECT_EQ(r.m_tick, 250);
  r += -1000;
  EXPECT_EQ(r.m_tick, -750);
  EXPECT_TRUE(r.IsEmpty());
  EXPECT_EQ(r.GetTickMS(), 0);
  r.SetTickMS(-5);
  EXPECT_EQ(r.m_tick, -5);
  r.SetTickMS(7);
  EXPECT_EQ(r.GetTickMS(), 7);

  CKWTimeRange huge = Span(0, std::numeric_limits<int64_t>::max());
  huge += 10;
  EXPECT_EQ(huge.m_tick, std::numeric_limits<int64_t>::max()) << "saturates instead of wrapping";
  // Subtracting -10 is an addition, so it has to saturate at the upper limit just as += does.
  huge -= -10;
  EXPECT_EQ(huge.m_tick, std::numeric_limits<int64_t>::max());

  r.Empty();
  EXPECT_TRUE(r.m_start.IsEmpty());
  EXPECT_EQ(r.m_tick, 0);
}

TEST(TimeRange, EndsAreExactForLongAndNegativeTicks) {
  struct Case {
    const char* name;
    int64_t tick;
  } cases[] = {
      {"ordinary", 1500},
      {"just below 2^32", 4294967295LL},
      {"2^32 and more", 4294967296LL + 1234},
      {"a year", int64_t{366} * 86400000},
      {"negative", -90061},
  };
  for (const Case& c : cases) {
    const CKWTimeRange r = Span(int64_t{400} * 86400000, c.tick);
    CKWTime end;
    EXPECT_EQ(r.GetTimeE(end), 0);
    // The tick is recovered from the end, which exposes any narrowing: cut to 32 bits, 4294967296
    // + 1234 would come back as 1234.
    EXPECT_EQ(CKWTime::GetTimeSpan(end, r.m_start), c.tick) << c.name;
  }

  // From two times and back again, whichever order they come in.
  const CKWTimeRange reversed(At(10000), At(4000));
  // Unlike SetTime() with packed times, this constructor keeps the order given: 4000 - 10000 =
  // -6000. Start plus tick then leads back to the second time.
  EXPECT_EQ(reversed.m_tick, -6000);
  EXPECT_TRUE(reversed.IsEmpty());
  CKWTime end;
  reversed.GetTimeE(end);
  EXPECT_EQ(MsOf(end), 4000);

  // Past the last representable instant the end saturates.
  const PKTIME last_day = KWMakePKTime(2063, 12, 31, 23, 59, 59);
  const CKWTimeRange beyond(CKWTime(&last_day, 0), std::numeric_limits<int64_t>::max());
  beyond.GetTimeE(end);
  EXPECT_EQ(trtest::Text(end), "2063-12-31 23:59:59.999");
}

TEST(TimeRange, CopiesAreIndependent) {
  CKWTimeRange a = Span(1000, 2000);
  CKWTimeRange b(a);
  CKWTimeRange c;
  c = a;
  a.SetTime(At(9000), 1);
  EXPECT_EQ(MsOf(b.m_start), 1000);
  EXPECT_EQ(b.m_tick, 2000);
  EXPECT_EQ(MsOf(c.m_start), 1000);
  EXPECT_EQ(c.m_tick, 2000);
  // Self-assignment must leave the range as it was.
  c = c;
  EXPECT_EQ(c.m_tick, 2000);
}

TEST(TimeRange, ToStringAndDumpText) {
  const PKTIME t = KWMakePKTime(2020, 3, 5, 14, 7, 9);
  const CKWTimeRange r(CKWTime(&t, 123), 1500);
  CKWString s("x", 5);
  // ToString() appends, so the "x" already in the string stays in front, and it adds no line end;
  // Dump() does.
  r.ToString(s);
  EXPECT_STREQ(s.GetString(), "xstart = 2020-03-05 14:07:09.123 range = 1500");

  PrintCapture out;
  r.Dump();
  // An empty start is still printed, with month and day zero, and 5000000000 is above 2^32, so the
  // tick must be formatted as a 64-bit number.
  CKWTimeRange(CKWTime(), int64_t{5000000000}).Dump();
  EXPECT_EQ(out.text(),
            "start = 2020-03-05 14:07:09.123 range = 1500\n"
            "start = 2000-00-00 00:00:00.000 range = 5000000000\n");
}

// Ranges come from the class's own pool: every form of new pairs with
// delete as usual, each live range has storage of its own, and a derived
// class larger than a range is served by the heap (a pool chunk handed to the
// heap, or the reverse, is reported under the address sanitizer).
struct LabelledRange : CKWTimeRange {
  LabelledRange(int64_t tick, int64_t label) : CKWTimeRange(CKWTime(), tick), m_label(label), m_more{} {}
  int64_t m_label;
  int64_t m_more[4];
};

TEST(TimeRangePool, EveryFormOfNewPairsWithDelete) {
  std::unique_ptr<CKWTimeRange> plain(new CKWTimeRange(At(1000), 5));
  std::unique_ptr<CKWTimeRange> quiet(new (std::nothrow) CKWTimeRange(At(2000), 6));
  ASSERT_NE(quiet, nullptr);
  // Placement new takes no storage from the pool or the heap, so this range is ended by an
  // explicit destructor call and must never be deleted.
  alignas(CKWTimeRange) unsigned char buffer[sizeof(CKWTimeRange)];
  CKWTimeRange* placed = new (buffer) CKWTimeRange(At(3000), 7);
  std::unique_ptr<CKWTimeRange> derived(new LabelledRange(8, 42));
  EXPECT_EQ(MsOf(plain->m_start) + plain->m_tick, 1005);
  EXPECT_EQ(MsOf(quiet->m_start) + quiet->m_tick, 2006);
  EXPECT_EQ(MsOf(placed->m_start) + placed->m_tick, 3007);
  EXPECT_EQ(static_cast<LabelledRange*>(derived.get())->m_label, 42);
  placed->~CKWTimeRange();

  // Thousands alive at once, some given back and taken again: none shares
  // storage with another.
  std::vector<std::unique_ptr<CKWTimeRange>> ranges;
  for (int i = 0; i < 5000; ++i) ranges.emplace_back(new CKWTimeRange(CKWTime(), i));
  // The new range is made before reset() deletes the old one, so storage given back at one index
  // can be taken again from the next even index on.
  for (int i = 0; i < 5000; i += 2) ranges[i].reset(new CKWTimeRange(CKWTime(), -i));
  // Each tick names its index, negated where the range was replaced; two ranges sharing storage
  // would overwrite one another's tick.
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(ranges[i]->m_tick, i % 2 == 0 ? -i : i) << i;
}

TEST(TimeRangePool, ThreadsMakeAndDeleteRangesAtOnce) {
  constexpr int kThreads = 4;
  // Every thread counts in its own element, so no lock is needed; the counts are read only after
  // the joins.
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      std::mt19937 rng(static_cast<unsigned>(t));
      std::vector<std::unique_ptr<CKWTimeRange>> mine;
      for (int step = 0; step < 40000; ++step) {
        if (mine.empty() || rng() % 3 != 0) {
          // The tick carries its owner: thread 2 at step 39999 stores 2039999, and dividing by
          // 1000000 gives 2 again. Steps stay below 1000000, so they cannot spill into the thread
          // number.
          mine.emplace_back(new CKWTimeRange(CKWTime(), int64_t{t} * 1000000 + step));
        } else {
          const size_t at = rng() % mine.size();
          const int64_t tick = mine[at]->m_tick;
          if (tick / 1000000 != t) ++wrong[t];
          // Moving the last pointer into the gap deletes the range held there. If the chosen one
          // is itself the last, the move changes nothing and pop_back() deletes it.
          mine[at] = std::move(mine.back());
          mine.pop_back();
        }
      }
      // The ranges still alive are checked as well, since another thread may have written over one
      // that was not picked before.
      for (const auto& r : mine) wrong[t] += r->m_tick / 1000000 != t ? 1 : 0;
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << t;
}

}  // namespace
