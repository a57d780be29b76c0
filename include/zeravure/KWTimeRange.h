// KWTimeRange.h
//
// One span of time: a start and a length (the tick) in milliseconds. The span
// covers every instant from the start to the start plus the tick, both ends
// included, so two spans that only touch overlap and a gap of 1 ms separates
// them. A range is empty when its tick is 0 or less; an empty range may still
// carry a start.
//
//   CKWTimeRange a(start, 10000);          // [start, start + 10 s]
//   CKWTimeRange b(start_plus_10s, stop);  // from two times
//   if (a.IsOverlapped(b)) a.Merge(b);     // a now covers both
//   a.Dump();                              // "start = <time> range = <tick>"
//
// Differences between times are taken with CKWTime::GetTimeSpan, ends with
// CKWTime::Add. Ends are exact for every tick, saturating where the base
// library's times do (at the ends of the representable years); a negative
// tick puts the end before the start, so CKWTimeRange(s, e).GetTimeE() gives
// e back for any two times.
//
// Arithmetic on the tick saturates at the limits of int64_t instead of
// wrapping. Nothing here checks that the tick is positive; only the two
// setters below fail.
#pragma once

#include <deruze/deruze.h>
#include <zeravure/KWExport.h>

#include <cstddef>
#include <cstdint>
#include <new>

// One span of time: a start and a tick in milliseconds; see KWTimeRange.h.
class ZERAVURE_API CKWTimeRange : public CKWObject {
 public:
  CKWTimeRange();                           // empty start, tick 0
  CKWTimeRange(const CKWTimeRange& other);  // copies start and tick
  // Start from start, tick = end - start; an end before the start gives a
  // negative tick, which makes the range empty.
  CKWTimeRange(const CKWTime& start, const CKWTime& end);
  CKWTimeRange(const CKWTime& start, int64_t tick);  // start and tick as given
  ~CKWTimeRange() override;

  // Ranges are made and deleted in great numbers (one per span of a
  // CKWTimeRangeList), so `new` takes them from a pool of fixed-size chunks
  // shared by the process and `delete` gives them back; the pool is safe to
  // use from several threads. Nothing changes for callers: new and delete
  // pair as usual (plain, nothrow and placement forms), arrays come from the
  // heap, and a derived class larger than a range gets heap memory too.
  // (No constructor of a range throws; there is no nothrow delete, as it
  // would not know which of the two a derived object came from.)
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;  // the same; null when no memory is left
  static void* operator new(std::size_t, void* where) noexcept { return where; }  // placement: `where`
  static void operator delete(void* p, std::size_t size) noexcept;  // gives the memory back where it came from
  static void operator delete(void*, void*) noexcept {}             // placement: nothing to give back

  // Virtual slots after the destructor, in this order.
  // Prints ToString's text with "%s\n" through KWPrintf.
  virtual void Dump() const;
  // Appends "start = ", the start (CKWTime::ToString with milliseconds) and
  // " range = <tick>" with the tick in decimal.
  virtual void ToString(CKWString& s) const;

  void Empty();               // start emptied, tick 0
  bool IsEmpty() const;       // tick <= 0
  int64_t GetTickMS() const;  // the tick when positive, else 0
  void SetTickMS(int tick);   // tick = the value, sign-extended

  CKWTime* GetTimeS();               // the start member itself
  const CKWTime* GetTimeS() const;   // the same, read-only
  int GetTimeS(CKWTime& out) const;  // copies the start; 0
  int GetTimeE(CKWTime& out) const;  // the start advanced by the tick; 0

  // From two packed times with milliseconds, in whichever order they come:
  // the earlier one becomes the start and the distance the tick; two equal
  // times empty the range (start empty, tick 0). KWFS_ERR_PARAM when either pointer is
  // null, the range unchanged; else 0. Spans of any length are exact (the
  // difference is held in 64 bits).
  int SetTime(const PKTIME* s, uint16_t msS, const PKTIME* e, uint16_t msE);
  int SetTime(const CKWTime& start, int64_t tick);  // 0
  // Moves the start; the tick stays, so the whole span moves. 0.
  int SetTimeS(const CKWTime& start);
  // Sets the end. An empty start takes the end (tick 0, still empty); an end
  // before the start becomes the new start and the range keeps its old end.
  // KWFS_ERR_PARAM when end is the empty time, the range unchanged; else 0.
  int SetTimeE(const CKWTime& end);

  CKWTimeRange& operator=(const CKWTimeRange& other);  // copies start and tick
  CKWTimeRange& operator+=(int n);                     // tick + n
  CKWTimeRange& operator-=(int n);                     // tick - n when tick >= n, else 0

  // Widens this range to the smallest one covering both, whether or not they
  // overlap; neither range is tested for emptiness. The other is unchanged.
  // Always 0.
  int Merge(const CKWTimeRange& other);
  // True when the ranges share an instant, touching ends included. With
  // d = other.start - start: d > 0 gives d <= tick, else d + other.tick >= 0.
  bool IsOverlapped(const CKWTimeRange& other) const;
  // True when 0 <= t - start <= tick.
  bool IsContain(const CKWTime& t) const;
  // True when t lies before the start (t - start < 0): it compares the time
  // with the range's start, not the range with the time.
  bool operator<(const CKWTime& t) const;

  CKWTime m_start;  // first instant; may be the empty time
  int64_t m_tick;   // length in milliseconds
};
