/*
 * Checks CKWTime, a time held as packed date and clock fields in m_time with milliseconds apart in
 * m_ms, from 2000-01-01 00:00:00.000 to 2063-12-31 23:59:59.999. Tables of field values go through
 * Make to build times, and results are read back as spans in milliseconds, as text, or as the raw
 * members. Spans, stepping with += and Add, setters, comparison, text forms and the current time
 * are covered. A second calendar calculation in the reference namespace supplies expected values
 * for exhaustive and random inputs. The random generators have fixed seeds, so a failing value
 * comes up again on the next run.
 */
#include <deruze/KWString.h>
#include <deruze/KWTime.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ctime>
#include <random>
#include <string>

namespace {

struct Fields {
  int year, month, day, hour, minute, second, ms;
};

// Does not check the fields, and the tests rely on that: month 13 or 65535 milliseconds must reach
// CKWTime unchanged. The milliseconds are kept outside the packed value, so they go in as a
// separate argument.
CKWTime Make(const Fields& f) {
  PKTIME p = KWMakePKTime(f.year, f.month, f.day, f.hour, f.minute, f.second);
  return CKWTime(&p, static_cast<uint16_t>(f.ms));
}

// ToString appends, so the string starts out empty; true asks for the milliseconds, which lets one
// text comparison cover the whole instant.
std::string Text(const CKWTime& t) {
  CKWString s(0, 5);
  t.ToString(s, true);
  return s.GetString();
}

// Milliseconds in a day: 24 * 60 * 60 * 1000.
constexpr int64_t kDay = 86400000;

// The whole range holds 64 years of 365 days and 16 leap days (2000, 2004 up to 2060), so 23376
// days. Its last instant is one millisecond before the end of the last day, hence the - 1.
TEST(TimeSpan, CountsCalendarDaysAcrossBoundaries) {
  struct Case {
    const char* name;
    Fields a, b;
    int64_t a_minus_b_ms;
  } cases[] = {
      {"leap day exists in 2020", {2020, 3, 1, 0, 0, 0, 0}, {2020, 2, 28, 0, 0, 0, 0}, 2 * kDay},
      {"no leap day in 2021", {2021, 3, 1, 0, 0, 0, 0}, {2021, 2, 28, 0, 0, 0, 0}, 1 * kDay},
      {"2000 is a leap year", {2000, 3, 1, 0, 0, 0, 0}, {2000, 2, 28, 0, 0, 0, 0}, 2 * kDay},
      {"year boundary, 1 ms", {2020, 1, 1, 0, 0, 0, 0}, {2019, 12, 31, 23, 59, 59, 999}, 1},
      {"month of 30 days", {2020, 5, 1, 0, 0, 0, 0}, {2020, 4, 1, 0, 0, 0, 0}, 30 * kDay},
      {"leap year is 366 days", {2021, 1, 1, 0, 0, 0, 0}, {2020, 1, 1, 0, 0, 0, 0}, 366 * kDay},
      {"whole range", {2063, 12, 31, 23, 59, 59, 999}, {2000, 1, 1, 0, 0, 0, 0}, 23376 * kDay - 1},
      {"negative span", {2020, 2, 29, 12, 0, 0, 0}, {2020, 2, 29, 12, 0, 1, 500}, -1500},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CKWTime::GetTimeSpan(Make(c.a), Make(c.b)), c.a_minus_b_ms) << c.name;
    // Swapping the operands must flip the sign exactly, so each row also tests the opposite
    // direction.
    EXPECT_EQ(CKWTime::GetTimeSpan(Make(c.b), Make(c.a)), -c.a_minus_b_ms) << c.name;
  }
}

// operator- gives whole seconds and drops the fraction: 1500 ms gives 1 and -1500 ms gives -1,
// where rounding down would give -2. 999 ms gives 0.
TEST(TimeSpan, SecondsTruncateTowardZero) {
  CKWTime a = Make({2020, 1, 1, 0, 0, 1, 500});
  CKWTime b = Make({2020, 1, 1, 0, 0, 0, 0});
  EXPECT_EQ(a - b, 1);
  EXPECT_EQ(b - a, -1);
  EXPECT_EQ(Make({2020, 1, 1, 0, 0, 0, 999}) - b, 0);
}

// A step in seconds keeps the milliseconds unless it runs past an end. There the result is the end
// itself, so 23:59:59.000 plus 10 seconds becomes 23:59:59.999. INT_MAX and INT_MIN seconds are
// about 68 years, more than the 64 of the range, so they saturate from either end.
TEST(TimeArithmetic, MovesAcrossMonthYearAndLeapDay) {
  struct Case {
    const char* name;
    Fields start;
    int seconds;
    const char* expected;
  } cases[] = {
      {"into the leap day", {2020, 2, 28, 23, 59, 59, 250}, 1, "2020-02-29 00:00:00.250"},
      {"over the missing leap day", {2021, 2, 28, 23, 59, 59, 0}, 1, "2021-03-01 00:00:00.000"},
      {"into a new year", {2020, 12, 31, 23, 59, 59, 0}, 1, "2021-01-01 00:00:00.000"},
      {"back into the leap day", {2020, 3, 1, 0, 0, 0, 0}, -1, "2020-02-29 23:59:59.000"},
      {"back into the old year", {2021, 1, 1, 0, 0, 0, 7}, -86400, "2020-12-31 00:00:00.007"},
      {"a year of 366 days", {2024, 1, 1, 0, 0, 0, 0}, 366 * 86400, "2025-01-01 00:00:00.000"},
      {"saturates at the end", {2063, 12, 31, 23, 59, 59, 0}, 10, "2063-12-31 23:59:59.999"},
      {"saturates at the start", {2000, 1, 1, 0, 0, 5, 0}, -10, "2000-01-01 00:00:00.000"},
      {"largest step forward", {2000, 1, 1, 0, 0, 0, 0}, INT_MAX, "2063-12-31 23:59:59.999"},
      {"largest step back", {2063, 12, 31, 0, 0, 0, 0}, INT_MIN, "2000-01-01 00:00:00.000"},
  };
  for (const Case& c : cases) {
    CKWTime t = Make(c.start);
    t += c.seconds;
    EXPECT_EQ(Text(t), c.expected) << c.name;
  }
}

TEST(TimeArithmetic, AddCarriesMillisecondsAndSaturates) {
  CKWTime t = Make({2020, 2, 29, 23, 59, 59, 900});
  // 59.900 s plus 150 ms is 60.050 s, which carries through minute, hour and day into March.
  t.Add(150);
  EXPECT_EQ(Text(t), "2020-03-01 00:00:00.050");
  // 4294967295 ms is 49 days 17:02:47.295. Added to March 1 at 00:00:00.050 it gives April 19 at
  // 17:02:47.345. The argument must be taken as unsigned, or this would be a step back.
  t.Add(UINT32_MAX);  // about 49.7 days
  EXPECT_EQ(Text(t), "2020-04-19 17:02:47.345");
  CKWTime end = Make({2063, 12, 1, 0, 0, 0, 0});
  end.Add(UINT32_MAX);
  EXPECT_EQ(Text(end), "2063-12-31 23:59:59.999");
}

// A zero step must return the stored fields untouched rather than convert and write them back.
// Otherwise an empty time would become 2000-01-01 and stop being empty, and month 14, day 0 of
// 2020 would turn into 2021-01-31.
TEST(TimeArithmetic, AddingZeroChangesNothing) {
  CKWTime empty;
  empty += 0;
  empty.Add(0);
  EXPECT_TRUE(empty.IsEmpty());
  PKTIME odd = KWMakePKTime(2020, 14, 0, 0, 0, 0);  // fields out of range stay as stored
  CKWTime t(&odd, 0);
  t += 0;
  EXPECT_EQ(t.GetTime(), odd);
}

// Fields too large or too small for the calendar carry into the next unit. For 31:63:63, 63
// seconds are 1:03 and 63 minutes are 1:03 hours, which makes 32:04:03, or 08:04:03 on the next
// day. 65535 ms likewise become 1 minute 5.535 seconds.
TEST(TimeArithmetic, NormalisesFieldsOutOfRange) {
  struct Case {
    const char* name;
    Fields raw;
    Fields same_instant;
  } cases[] = {
      {"month 13 is next January", {2020, 13, 5, 0, 0, 0, 0}, {2021, 1, 5, 0, 0, 0, 0}},
      {"month 0 is last December", {2021, 0, 5, 0, 0, 0, 0}, {2020, 12, 5, 0, 0, 0, 0}},
      {"day 0 is the last of the month before", {2020, 3, 0, 0, 0, 0, 0}, {2020, 2, 29, 0, 0, 0, 0}},
      {"February 31", {2021, 2, 31, 0, 0, 0, 0}, {2021, 3, 3, 0, 0, 0, 0}},
      {"hour 31, minute 63, second 63", {2020, 1, 1, 31, 63, 63, 0}, {2020, 1, 2, 8, 4, 3, 0}},
      {"milliseconds of whole seconds", {2020, 1, 1, 0, 0, 0, 65535}, {2020, 1, 1, 0, 1, 5, 535}},
  };
  for (const Case& c : cases) EXPECT_EQ(CKWTime::GetTimeSpan(Make(c.raw), Make(c.same_instant)), 0) << c.name;

  // A nonzero step writes the normal form back: February 31, 2021 is three days past February 28,
  // so March 3.
  CKWTime t = Make({2021, 2, 31, 0, 0, 0, 0});
  t += 1;
  EXPECT_EQ(Text(t), "2021-03-03 00:00:01.000");
}

// An empty time has month 0 and day 0 but counts as 2000-01-01 00:00:00.000 in spans and steps.
TEST(TimeArithmetic, EmptyTimeIsTheEarliestInstant) {
  CKWTime empty;
  CKWTime start = Make({2000, 1, 1, 0, 0, 0, 0});
  EXPECT_EQ(CKWTime::GetTimeSpan(empty, start), 0);
  EXPECT_EQ(CKWTime::GetTimeSpan(Make({2000, 1, 1, 0, 0, 1, 0}), empty), 1000);
  empty += 60;
  EXPECT_EQ(Text(empty), "2000-01-01 00:01:00.000");
}

// Every 32-bit value is a time: spans stay inside the range and stepping
// forth and back returns to the same instant wherever no end was reached.
TEST(TimeArithmetic, AnyPackedValueStaysInRange) {
  std::mt19937 rng(12345);
  CKWTime first = Make({2000, 1, 1, 0, 0, 0, 0});
  CKWTime last = Make({2063, 12, 31, 23, 59, 59, 999});
  for (int i = 0; i < 20000; ++i) {
    PKTIME p = static_cast<PKTIME>(rng());
    CKWTime t(&p, static_cast<uint16_t>(rng()));
    int64_t from_start = CKWTime::GetTimeSpan(t, first);
    ASSERT_GE(from_start, 0) << p;
    ASSERT_LE(CKWTime::GetTimeSpan(t, last), 0) << p;
    // From -1000000 to 1000000 seconds, about eleven and a half days each way, so most steps stay
    // inside the range while some near its ends do not.
    int step = static_cast<int>(rng() % 2000001) - 1000000;
    CKWTime moved = t;
    moved += step;
    // Widened before the multiplication, as 1000000 * 1000 leaves little room in an int and the
    // sum needs 64 bits anyway.
    int64_t expected = from_start + int64_t{step} * 1000;
    int64_t max = CKWTime::GetTimeSpan(last, first);
    // Inside the range the move must be exact; outside it the result must be the end that was
    // passed.
    if (expected >= 0 && expected <= max)
      ASSERT_EQ(CKWTime::GetTimeSpan(moved, t), int64_t{step} * 1000) << p << " " << step;
    else
      ASSERT_EQ(CKWTime::GetTimeSpan(moved, expected < 0 ? first : last), 0) << p << " " << step;
  }
}

// The general calendar arithmetic that the conversions once were, kept as
// the reference: instants from fields through days from the civil date, and
// dates from days the other way.
namespace reference {

// The last valid instant, in milliseconds from the start of 2000.
constexpr int64_t kLast = (64 * 365 + 16) * kDay - 1;

// Division rounding down, where C++ rounds toward zero. Month 0 needs it: FloorDiv(-1, 12) is -1,
// which moves to the year before, while -1 / 12 would be 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days from 1970-01-01, negative before it. The year is taken to begin in March, which puts the
// leap day last, so January and February count with the year before.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  int64_t era = FloorDiv(y, 400);
  int64_t yoe = y - era * 400;
  // Day of the March-based year, from 0. The fraction gives the days before the month: March gives
  // 2 / 5 = 0, April (153 + 2) / 5 = 31.
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, through the same 400-year blocks of 146097 days and March-based
// years.
void CivilFromDays(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  int64_t era = FloorDiv(z, 146097);
  int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365, so the last day of a block stays in its last
  // year: 146096 - 100 + 4 - 1 = 145999, and 145999 / 365 is 399, not 400.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t dd = doy - (153 * mp + 2) / 5 + 1;
  // Back from months counted from March: 9 is December and 10 is January. January and February
  // then need the year raised by one.
  int64_t mm = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int>(yoe + era * 400 + (mm <= 2));
  *m = static_cast<int>(mm);
  *d = static_cast<int>(dd);
}

int64_t Clamp(int64_t v) { return v < 0 ? 0 : v > kLast ? kLast : v; }

// Milliseconds from the start of 2000, read through the getters. The month is normalised first,
// because DaysFromCivil expects 1 to 12.
int64_t InstantOf(const CKWTime& t) {
  if (t.m_time == 0) return 0;
  int64_t m0 = t.GetMonth() - 1;
  int64_t year = t.GetYear() + FloorDiv(m0, 12);
  int64_t month = m0 - FloorDiv(m0, 12) * 12 + 1;
  // Counts from the first of the month and adds the day afterwards, so day 0 or February 31 runs
  // into the neighbouring month.
  int64_t days = DaysFromCivil(year, month, 1) - DaysFromCivil(2000, 1, 1) + (t.GetDay() - 1);
  return Clamp(days * kDay + ((int64_t{t.GetHour()} * 60 + t.GetMinute()) * 60 + t.GetSecond()) * 1000 + t.m_ms);
}

CKWTime FromInstant(int64_t instant) {
  // Clamped first, so the remainders below are not negative and the year fits the packed field.
  instant = Clamp(instant);
  int y, m, d;
  CivilFromDays(instant / kDay + DaysFromCivil(2000, 1, 1), &y, &m, &d);
  int64_t seconds = instant % kDay / 1000;
  PKTIME p = KWMakePKTime(y, m, d, static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                          static_cast<int>(seconds % 60));
  return CKWTime(&p, static_cast<uint16_t>(instant % 1000));
}

}  // namespace reference

// Every date field combination (all 64 years, months 0-15, days 0-31) at
// times of day from midnight to the largest fields, and random packed values
// with random milliseconds: the instant is the reference's, and so is every
// time that Add and += make from it, saturation at both ends included.
TEST(TimeArithmetic, ConversionsMatchTheCalendarReference) {
  // An empty time is instant 0, so the span from it is the instant itself.
  const CKWTime empty;
  // Midnight, one second past it, 23:59:59, and the largest values the bits can hold, 31:63:63.
  const uint32_t times_of_day[] = {0, 1, (23u << 12) | (59u << 6) | 59u, (31u << 12) | (63u << 6) | 63u};
  const uint16_t millis[] = {0, 999, 65535};
  for (uint32_t date = 0; date < (1u << 15); ++date) {
    for (uint32_t tod : times_of_day) {
      for (uint16_t ms : millis) {
        // The date takes the upper 15 bits, the time of day the lower 17: 5 for the hour and 6
        // each for minute and second.
        PKTIME p = date << 17 | tod;
        CKWTime t(&p, ms);
        ASSERT_EQ(CKWTime::GetTimeSpan(t, empty), reference::InstantOf(t)) << p << " " << ms;
      }
    }
  }
  std::mt19937 rng(777);
  const uint32_t adds[] = {1, 999, 1000, 86399999, 86400000, 0x7fffffffu, 0xffffffffu};
  for (int i = 0; i < 200000; ++i) {
    PKTIME p = static_cast<PKTIME>(rng());
    CKWTime t(&p, static_cast<uint16_t>(rng()));
    const int64_t instant = reference::InstantOf(t);
    ASSERT_EQ(CKWTime::GetTimeSpan(t, empty), instant) << p;
    // Odd rounds take the listed steps; as 2 and 7 share no factor, i % 7 still reaches all seven.
    // A zero step must be kept out because FromInstant normalises the fields and Add(0) does not.
    const uint32_t add = i % 2 == 0 ? static_cast<uint32_t>(rng()) | 1u : adds[i % 7];  // 0 would change nothing
    CKWTime added = t;
    added.Add(add);
    const CKWTime want = reference::FromInstant(instant + add);
    // Compares the stored members, not a span, so that a result with the right instant but fields
    // out of range fails too.
    ASSERT_EQ(added.m_time, want.m_time) << p << " + " << add;
    ASSERT_EQ(added.m_ms, want.m_ms) << p << " + " << add;
    // Odd, so not zero, and negative when the upper bit of the 32 is set, which gives steps in
    // both directions.
    const int seconds = static_cast<int>(rng() | 1u);
    CKWTime moved = t;
    moved += seconds;
    const CKWTime want_moved = reference::FromInstant(instant + int64_t{seconds} * 1000);
    ASSERT_EQ(moved.m_time, want_moved.m_time) << p << " += " << seconds;
    ASSERT_EQ(moved.m_ms, want_moved.m_ms) << p << " += " << seconds;
  }
  // Every day of the range, written back from its instant.
  const CKWTime first = Make({2000, 1, 1, 0, 0, 0, 0});
  for (int64_t day = 0; day < 64 * 365 + 16; ++day) {
    CKWTime t = first;
    // The day number doubles as the second of the day, so the clock fields vary too. The largest
    // step, 23375 * 86400 + 23375 = 2019623375, still fits an int.
    t += static_cast<int>(day * 86400 + day % 86400);
    const CKWTime want = reference::FromInstant(day * kDay + day % 86400 * 1000);
    ASSERT_EQ(t.m_time, want.m_time) << day;
  }
}

TEST(TimeFields, SettersCheckEachFieldAlone) {
  CKWTime t;
  EXPECT_EQ(t.SetYear(2020), 0);
  EXPECT_EQ(t.SetMonth(2), 0);
  EXPECT_EQ(t.SetDay(31), 0);  // checked alone, not against February
  EXPECT_EQ(t.SetHour(23), 0);
  EXPECT_EQ(t.SetMinute(59), 0);
  EXPECT_EQ(t.SetSecond(59), 0);
  const PKTIME kept = t.GetTime();
  EXPECT_EQ(kept, KWMakePKTime(2020, 2, 31, 23, 59, 59));
  struct Bad {
    const char* name;
    // A pointer to the setter, so one loop can run all the refusals.
    int (CKWTime::*set)(int);
    int value;
  } bad[] = {
      {"year 1999", &CKWTime::SetYear, 1999}, {"year 2064", &CKWTime::SetYear, 2064},
      {"month 0", &CKWTime::SetMonth, 0},     {"month 13", &CKWTime::SetMonth, 13},
      {"day 0", &CKWTime::SetDay, 0},         {"day 32", &CKWTime::SetDay, 32},
      {"hour -1", &CKWTime::SetHour, -1},     {"hour 24", &CKWTime::SetHour, 24},
      {"minute 60", &CKWTime::SetMinute, 60}, {"second 60", &CKWTime::SetSecond, 60},
      {"second -1", &CKWTime::SetSecond, -1},
  };
  for (const Bad& b : bad) {
    // A refused value returns -4 and must leave the whole packed time as it was, not just the
    // field concerned.
    EXPECT_EQ((t.*b.set)(b.value), -4) << b.name;
    EXPECT_EQ(t.GetTime(), kept) << b.name;
  }
  EXPECT_EQ(t.GetYear(), 2020);
  EXPECT_EQ(t.GetDay(), 31);
}

TEST(TimeFields, EmptyAndSetTime) {
  PKTIME p = KWMakePKTime(2020, 3, 5, 14, 7, 9);
  CKWTime t(&p, 123);
  EXPECT_FALSE(t.IsEmpty());
  EXPECT_EQ(t.GetMS(), 123);
  // A null time empties the object, and the milliseconds passed with it are dropped; the
  // constructor below does the same.
  t.SetTime(nullptr, 55);
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_EQ(t.GetMS(), 0);
  t.SetTime(&p, 9);
  t.Empty();
  EXPECT_EQ(t.m_time, 0u);
  EXPECT_EQ(t.m_ms, 0);
  CKWTime none(nullptr, 77);
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_EQ(none.GetMS(), 0);
}

// The level names the last field that counts: 0 the year, 1 the month, and so on to 5 the second
// and 6 the milliseconds. A difference shows from its own level on, so an earlier month gives 0 at
// level 0 and 1 from level 1.
TEST(TimeCompare, CountsFieldsDownToTheLevel) {
  CKWTime base = Make({2020, 3, 5, 14, 7, 9, 123});
  struct Case {
    const char* name;
    Fields other;
    int expected[7];  // levels 0 to 6: base compared with other
  } cases[] = {
      {"equal", {2020, 3, 5, 14, 7, 9, 123}, {0, 0, 0, 0, 0, 0, 0}},
      {"later millisecond", {2020, 3, 5, 14, 7, 9, 124}, {0, 0, 0, 0, 0, 0, -1}},
      {"earlier second", {2020, 3, 5, 14, 7, 8, 999}, {0, 0, 0, 0, 0, 1, 1}},
      {"later minute", {2020, 3, 5, 14, 8, 0, 0}, {0, 0, 0, 0, -1, -1, -1}},
      {"earlier hour", {2020, 3, 5, 13, 59, 59, 0}, {0, 0, 0, 1, 1, 1, 1}},
      {"later day", {2020, 3, 6, 0, 0, 0, 0}, {0, 0, -1, -1, -1, -1, -1}},
      {"earlier month", {2020, 2, 29, 23, 0, 0, 0}, {0, 1, 1, 1, 1, 1, 1}},
      {"later year", {2021, 1, 1, 0, 0, 0, 0}, {-1, -1, -1, -1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    CKWTime other = Make(c.other);
    for (int level = 0; level <= 6; ++level) {
      EXPECT_EQ(base.Compare(other, level), c.expected[level]) << c.name << " level " << level;
      EXPECT_EQ(other.Compare(base, level), -c.expected[level]) << c.name << " level " << level;
      // The static Compare sees only packed values, which hold no milliseconds, so level 6 can
      // tell no more than level 5.
      int packed = level == 6 ? c.expected[5] : c.expected[level];
      EXPECT_EQ(CKWTime::Compare(base.m_time, other.m_time, level), packed) << c.name << " level " << level;
    }
    // The operators compare down to the milliseconds, like level 6.
    EXPECT_EQ(base > other, c.expected[6] > 0) << c.name;
    EXPECT_EQ(base < other, c.expected[6] < 0) << c.name;
  }
  EXPECT_EQ(base.Compare(Make({2020, 3, 5, 14, 7, 9, 124}), 99), -1);  // above 6 acts as 6
  EXPECT_EQ(base.Compare(Make({2020, 9, 5, 14, 7, 9, 124}), -3), 0);   // below 0 acts as 0
}

// The year decides before month and day. The pair 0 and 65535 would come out reversed if the year
// were read as a signed 16-bit number.
TEST(TimeCompare, BirthDates) {
  struct Case {
    tag_BIRTHTIME a, b;
    int expected;
  } cases[] = {
      {{80, 5, 10}, {80, 5, 10}, 0}, {{80, 5, 10}, {81, 1, 1}, -1},  {{80, 6, 1}, {80, 5, 31}, 1},
      {{80, 5, 11}, {80, 5, 10}, 1}, {{0, 1, 1}, {65535, 1, 1}, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CKWTime::CompareBirth(c.a, c.b), c.expected);
    EXPECT_EQ(CKWTime::CompareBirth(c.b, c.a), -c.expected);
  }
}

// Text is added after what the string already holds. The ISO form writes the milliseconds after a
// comma only when they are not zero, and an empty time prints its stored zeros for month and day.
TEST(TimeText, EveryFormAppends) {
  struct Case {
    const char* name;
    Fields f;
    // When set, the fields in f are ignored and a default-made time is used.
    bool empty;
    const char* with_ms;
    const char* without_ms;
    const char* iso;
  } cases[] = {
      {"milliseconds",
       {2020, 3, 5, 14, 7, 9, 123},
       false,
       "2020-03-05 14:07:09.123",
       "2020-03-05 14:07:09",
       "20200305T140709,123Z"},
      {"no milliseconds",
       {2063, 12, 31, 23, 59, 59, 0},
       false,
       "2063-12-31 23:59:59.000",
       "2063-12-31 23:59:59",
       "20631231T235959Z"},
      {"small milliseconds",
       {2001, 1, 2, 3, 4, 5, 7},
       false,
       "2001-01-02 03:04:05.007",
       "2001-01-02 03:04:05",
       "20010102T030405,007Z"},
      {"empty time", {}, true, "2000-00-00 00:00:00.000", "2000-00-00 00:00:00", "20000000T000000Z"},
  };
  for (const Case& c : cases) {
    CKWTime t = c.empty ? CKWTime() : Make(c.f);
    CKWString a("at ", 5), b(0, 5), iso("file_", 5);
    t.ToString(a, true);
    t.ToString(b, false);
    t.BuildISO8601(iso);
    EXPECT_EQ(std::string(a.GetString()), std::string("at ") + c.with_ms) << c.name;
    EXPECT_STREQ(b.GetString(), c.without_ms) << c.name;
    EXPECT_EQ(std::string(iso.GetString()), std::string("file_") + c.iso) << c.name;
  }
}

// The clock is read before and after the call, so the time under test must fall between the two,
// whatever the delay.
TEST(TimeNow, UtcMatchesTheSystemClock) {
  CKWTime now;
  time_t before = time(nullptr);
  now.FillCurrentTime(false);
  time_t after = time(nullptr);
  struct tm parts = {};
#if defined(_WIN32)
  // The Windows function takes the result first and the time second, the reverse of gmtime_r.
  gmtime_s(&parts, &before);
#else
  gmtime_r(&before, &parts);
#endif
  CKWTime expected =
      Make({parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, 0});
  int64_t ms = CKWTime::GetTimeSpan(now, expected);
  // time() reads a clock that is updated once a tick and so may lag the one
  // the library reads by that much: a tenth of a second is room enough on
  // either side of the seconds time() saw.
  const int64_t tick = 100;
  EXPECT_GE(ms, -tick);
  // The + 1 covers the fraction that time() cuts off: with both reads in the same second, the time
  // may still be up to 999 ms past it.
  EXPECT_LT(ms, (after - before + 1) * 1000 + tick);
  EXPECT_LT(now.GetMS(), 1000);

  CKWTime local;
  local.FillCurrentTime(true);
  // Local time is at most 14 hours from UTC, so 15 hours leaves room in either direction.
  EXPECT_LE(std::llabs(CKWTime::GetTimeSpan(local, now)), int64_t{15} * 3600 * 1000);
}

}  // namespace
