// What the record list tests need to know of each of the ten lists: its
// record type, how to give a record a key (a small integer that orders as
// the key does), its default sort order, whether it has SetSortOrder and
// whether it owns its records, and the order each sort order produces.
#pragma once

#include <cstdlib>
#include <unordered_map>
#include <vector>

#include <zeravure/zeravure.h>

namespace listtest {

// 2021-03-04 10:00:00 plus k seconds, k below 3600.
inline PKTIME At(int k) { return KWMakePKTime(2021, 3, 4, 10, k / 60, k % 60); }

// The order a sort order produces: by key, rising or falling, and among
// equal keys in the order of addition (new after its equals) or reversed.
struct Expect {
  bool append;  // order of addition, keys ignored
  bool rising;
  bool new_after_equals;
};

enum class Rules { Standard, Face, Log };

inline Expect ExpectFor(Rules rules, uint32_t order) {
  if (order == 0) return {true, true, true};
  switch (rules) {
    case Rules::Standard: return order == 1 ? Expect{false, true, true} : Expect{false, false, false};
    case Rules::Face: return order == 1 ? Expect{false, true, true} : Expect{false, false, true};
    case Rules::Log: return order == 2 ? Expect{false, false, true} : Expect{false, true, false};
  }
  return {};
}

template <class L, class R, uint32_t Default, bool Settable, bool Owns, Rules Kind = Rules::Standard>
struct ListTraitsBase {
  using List = L;
  using Rec = R;
  static constexpr uint32_t kDefault = Default;
  static constexpr bool kSettable = Settable;
  static constexpr bool kOwns = Owns;
  static constexpr Rules kRules = Kind;
  // Records come from calloc, which the owning lists require.
  static R* Make() { return static_cast<R*>(std::calloc(1, sizeof(R))); }
};

template <class L, class R, PKTIME R::*Key, uint32_t Default, bool Settable, bool Owns, Rules Kind = Rules::Standard>
struct TimeKeyed : ListTraitsBase<L, R, Default, Settable, Owns, Kind> {
  static void SetKey(R& r, int k) { r.*Key = At(k); }
  static void* Add(L& list, R* r) { return list.Add(r); }
};

struct AVTraits : TimeKeyed<IKWFileAVList, tag_KWFILEAVINFO, &tag_KWFILEAVINFO::TimeStart, 1, true, false> {};
struct PICTraits : TimeKeyed<IKWFilePICList, tag_KWPIC, &tag_KWPIC::Time, 1, true, false> {};
struct SmartTraits : TimeKeyed<IKWFileSmartList, tag_KWFILESMARTINFO, &tag_KWFILESMARTINFO::TimeStart, 1, true, false> {
};
struct EventTraits : TimeKeyed<IKWEventList, tag_KWEVT, &tag_KWEVT::TimeTrigger, 1, false, true> {};
struct CurrCTraits : TimeKeyed<IKWCurrCList, tag_KWCURRC, &tag_KWCURRC::StartTime, 1, false, true> {};
struct LogTraits : TimeKeyed<CKWFSLogList, LOG_ITEM, &LOG_ITEM::Time, 0, true, false, Rules::Log> {};
struct TimeTraits : TimeKeyed<CKWFSTimeList, tag_KWFILETIMEINFO, &tag_KWFILETIMEINFO::TimeStart, 1, true, false> {};
struct BlockTraits : TimeKeyed<CKWFSBlockList, tag_KWBLOCKINFO, &tag_KWBLOCKINFO::Time, 1, true, false> {};

// The mark list's Add returns a result code; give it the node like the others.
struct MarkTraits : ListTraitsBase<IKWMarkList, tag_KWMARK, 1, true, false> {
  static void SetKey(tag_KWMARK& r, int k) { r.Time = At(k); }
  static void* Add(IKWMarkList& list, tag_KWMARK* r) {
    if (list.Add(r) != 0) return nullptr;
    for (CKWListNode* n = list.m_pHead; n; n = n->pNext)
      if (n->pData == r) return n;
    return nullptr;
  }
};

struct FaceTraits : ListTraitsBase<IKWFaceList, tag_FACEINFO, 0, true, false, Rules::Face> {
  static void SetKey(tag_FACEINFO& r, int k) { r.Time = tag_BIRTHTIME{(uint16_t)(k / 12), (uint8_t)(k % 12 + 1), 1}; }
  static void* Add(IKWFaceList& list, tag_FACEINFO* r) { return list.Add(r); }
};

// Records made for one test; those the list does not own are freed when the
// test ends, after the list.
template <class T>
class Records {
 public:
  ~Records() {
    if (!T::kOwns)
      for (auto* r : recs_) std::free(r);
  }
  typename T::Rec* New(int key) {
    auto* r = T::Make();
    T::SetKey(*r, key);
    index_[r] = (int)recs_.size();
    recs_.push_back(r);
    return r;
  }
  typename T::Rec* operator[](size_t i) const { return recs_[i]; }
  size_t size() const { return recs_.size(); }
  // Index of each listed record, head to tail (-1 for a record not made here).
  std::vector<int> Order(const CKWList& list) const {
    std::vector<int> out;
    for (const CKWListNode* n = list.m_pHead; n; n = n->pNext) {
      auto it = index_.find(n->pData);
      out.push_back(it == index_.end() ? -1 : it->second);
    }
    return out;
  }

 private:
  std::vector<typename T::Rec*> recs_;
  std::unordered_map<const void*, int> index_;
};

}  // namespace listtest
