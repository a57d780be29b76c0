// Sorted insertion of the ten typed record lists against a plain walk. The
// first byte picks the list; the rest is a sequence of operations: add a
// record with a small key (many equal keys), change the sort order, insert
// or remove nodes through the base list behind Add's back (records out of
// order, nodes without a record), add a null record. After each operation
// the list must hold exactly what a plain walk of its rule gives:
//   walk from the tail, insert after the first record that qualifies, else
//   at the head (the rules that keep new records after their equals in
//   rising order, and the log list's sort order 2); or walk from the head,
//   insert before the first record that qualifies, else at the tail (the
//   others); sort order 0 appends. A node without a record never qualifies.
// The lists notice base-list changes by their element count, so a sequence
// that would bring the count back to where the last Add left it gets one
// more record appended first: the one change the lists document as unseen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "records/ListTraits.h"

using namespace listtest;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

enum class Walk { Append, FromTail, FromHead };

// A rule as the plain walk reads it: a listed key qualifies when
// sign * cmp(new, listed) >= threshold, cmp being -1, 0 or 1.
struct Rule {
  Walk walk;
  int sign;
  int threshold;
};

Rule RuleFor(Rules kind, uint32_t order) {
  if (order == 0) return {Walk::Append, 1, 0};
  switch (kind) {
    case Rules::Standard: return order == 1 ? Rule{Walk::FromTail, 1, 0} : Rule{Walk::FromHead, 1, 0};
    case Rules::Face: return order == 1 ? Rule{Walk::FromTail, 1, 0} : Rule{Walk::FromHead, 1, 1};
    case Rules::Log: return order == 2 ? Rule{Walk::FromTail, -1, 0} : Rule{Walk::FromHead, -1, 0};
  }
  return {Walk::Append, 1, 0};
}

constexpr int kNoRecord = -1;

// The list as the reference sees it: each node's key, or kNoRecord.
struct Model {
  std::vector<void*> recs;
  std::vector<int> keys;

  bool Qualifies(size_t i, int key, Rule r) const {
    if (keys[i] == kNoRecord) return false;
    const int cmp = (key > keys[i]) - (key < keys[i]);
    return r.sign * cmp >= r.threshold;
  }
  size_t Place(int key, Rule r) const {
    const size_t n = keys.size();
    if (r.walk == Walk::FromTail) {
      for (size_t i = n; i-- > 0;)
        if (Qualifies(i, key, r)) return i + 1;
      return 0;
    }
    if (r.walk == Walk::FromHead) {
      for (size_t i = 0; i < n; ++i)
        if (Qualifies(i, key, r)) return i;
    }
    return n;
  }
  void Insert(size_t at, void* rec, int key) {
    recs.insert(recs.begin() + static_cast<std::ptrdiff_t>(at), rec);
    keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(at), key);
  }
  void Erase(size_t at) {
    recs.erase(recs.begin() + static_cast<std::ptrdiff_t>(at));
    keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(at));
  }
};

void Compare(const CKWList& list, const Model& m) {
  Check(list.m_nCount == m.recs.size());
  size_t i = 0;
  const CKWListNode* prev = nullptr;
  for (const CKWListNode* n = list.m_pHead; n; prev = n, n = n->pNext, ++i) {
    Check(i < m.recs.size() && n->pData == m.recs[i] && n->pPrev == prev);
  }
  Check(i == m.recs.size() && list.m_pTail == prev);
}

CKWListNode* NodeAt(const CKWList& list, size_t at) {
  CKWListNode* n = list.m_pHead;
  for (size_t i = 0; i < at && n; ++i) n = n->pNext;
  return n;
}

template <class T>
void Run(const uint8_t* data, size_t size) {
  typename T::List list;
  Model m;
  uint32_t order = T::kDefault;
  bool touched = false;                // the base list was changed since the last Add
  size_t added_count = 0;              // element count the last Add left
  std::vector<typename T::Rec*> made;  // every record made, for the lists that leave them to the caller
  auto make = [&](int key) {
    typename T::Rec* r = T::Make();
    Check(r != nullptr);
    T::SetKey(*r, key);
    if (!T::kOwns) made.push_back(r);
    return r;
  };

  for (size_t i = 0; i + 1 < size; i += 2) {
    const uint8_t op = data[i], arg = data[i + 1];
    const int key = arg % 32;
    switch (op % 8) {
      case 0:
        if constexpr (T::kSettable) {
          order = arg % 4;
          list.SetSortOrder(order);
        }
        break;
      case 1: {  // a record straight into the base list, wherever the argument says
        const size_t at = m.recs.empty() ? 0 : arg % (m.recs.size() + 1);
        typename T::Rec* r = make(key % 8);
        if (at == m.recs.size())
          Check(list.AddTail(r) != nullptr);
        else
          Check(list.InsertPrev(NodeAt(list, at), r) != nullptr);
        m.Insert(at, r, key % 8);
        touched = true;
        break;
      }
      case 2: {
        if (m.recs.empty()) break;
        const size_t at = arg % m.recs.size();
        void* r = list.RemoveAt(NodeAt(list, at));
        Check(r == m.recs[at]);
        if (T::kOwns) std::free(r);
        m.Erase(at);
        touched = true;
        break;
      }
      case 3:
        if (arg % 4 == 0) {  // a node that holds no record
          Check(list.AddHead(nullptr) != nullptr);
          m.Insert(0, nullptr, kNoRecord);
          touched = true;
        } else {
          Check(T::Add(list, nullptr) == nullptr);
        }
        break;
      default: {
        if (touched && m.recs.size() == added_count) {
          typename T::Rec* extra = make(key % 8);
          Check(list.AddTail(extra) != nullptr);
          m.Insert(m.recs.size(), extra, key % 8);
        }
        typename T::Rec* r = make(key);
        const size_t at = m.Place(key, RuleFor(T::kRules, order));
        auto* node = static_cast<CKWListNode*>(T::Add(list, r));
        Check(node != nullptr && node->pData == r);
        m.Insert(at, r, key);
        touched = false;
        added_count = m.recs.size();
        break;
      }
    }
    Compare(list, m);
  }
  list.RemoveAll();
  for (auto* r : made) std::free(r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  const uint8_t* ops = data + 1;
  const size_t n = size - 1;
  switch (data[0] % 10) {
    case 0: Run<AVTraits>(ops, n); break;
    case 1: Run<PICTraits>(ops, n); break;
    case 2: Run<SmartTraits>(ops, n); break;
    case 3: Run<EventTraits>(ops, n); break;
    case 4: Run<CurrCTraits>(ops, n); break;
    case 5: Run<LogTraits>(ops, n); break;
    case 6: Run<TimeTraits>(ops, n); break;
    case 7: Run<BlockTraits>(ops, n); break;
    case 8: Run<MarkTraits>(ops, n); break;
    default: Run<FaceTraits>(ops, n); break;
  }
  return 0;
}
