// The descriptor list: sort orders and their ties, ownership, the total size,
// walking, finding, copies, time ranges and additions from records and typed
// lists.
#include <gtest/gtest.h>

#include <zeravure/zeravure.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr PKTIME kBase = KWMakePKTime(2024, 6, 1, 10, 0, 0);

CKWTime At(int seconds, uint16_t ms = 0) {
  CKWTime t(&kBase, ms);
  t += seconds;
  return t;
}

// A heap descriptor from `start` to `stop` seconds, named by its URI.
CKWFileDesc* Desc(const char* uri, int start, int stop = -1, uint64_t len = 0) {
  auto* d = new CKWFileDesc;
  d->SetUri(uri);
  CKWTime s = At(start);
  d->SetTimeS(&s);
  if (stop >= 0) {
    CKWTime e = At(stop);
    d->SetTimeE(&e);
  }
  d->SetLength(len);
  return d;
}

std::vector<std::string> Uris(const CKWFileDescList& list) {
  std::vector<std::string> out;
  for (CKWFileDesc* d = list.GetHead(); d != nullptr; d = list.GetNext(d)) out.push_back(d->GetUri());
  return out;
}

std::vector<std::string> UrisBackwards(const CKWFileDescList& list) {
  std::vector<std::string> out;
  for (CKWFileDesc* d = list.GetTail(); d != nullptr; d = list.GetPrev(d)) out.insert(out.begin(), d->GetUri());
  return out;
}

using Names = std::vector<std::string>;

TEST(FileDescList, SortOrders) {
  struct Case {
    uint32_t order;
    Names expected;
  };
  const Case cases[] = {
      {0, {"30", "10", "20"}},
      {1, {"10", "20", "30"}},
      {2, {"30", "20", "10"}},
      {3, {"20", "10", "30"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    CKWFileDescList list(c.order);
    for (int s : {30, 10, 20}) ASSERT_EQ(list.Add(Desc(std::to_string(s).c_str(), s)), 0);
    EXPECT_EQ(Uris(list), c.expected);
    EXPECT_EQ(UrisBackwards(list), c.expected);
  }
  CKWFileDescList by_default;
  for (int s : {30, 10, 20}) by_default.Add(Desc(std::to_string(s).c_str(), s));
  EXPECT_EQ(Uris(by_default), (Names{"10", "20", "30"}));
}

TEST(FileDescList, TiesAndMilliseconds) {
  CKWFileDescList ascending(1), descending(2);
  for (CKWFileDescList* list : {&ascending, &descending}) {
    list->Add(Desc("A", 10));
    list->Add(Desc("B", 10));
    list->Add(Desc("early", 5));
    list->Add(Desc("late", 15));
  }
  EXPECT_EQ(Uris(ascending), (Names{"early", "B", "A", "late"}));
  EXPECT_EQ(Uris(descending), (Names{"late", "A", "B", "early"}));

  // Start times compare to the millisecond.
  CKWFileDescList ms(1);
  for (uint16_t m : {900, 100, 500}) {
    auto* d = Desc(std::to_string(m).c_str(), 0);
    CKWTime t = At(0, m);
    d->SetTimeS(&t);
    ms.Add(d);
  }
  EXPECT_EQ(Uris(ms), (Names{"100", "500", "900"}));
}

TEST(FileDescList, ManyInOrderAndOutOfOrder) {
  // Ascending arrivals, then a batch that belongs before everything, then
  // one in the middle: every place is the sorted one.
  CKWFileDescList list(1);
  for (int s = 100; s < 200; ++s) list.Add(Desc(std::to_string(s).c_str(), s));
  for (int s = 0; s < 10; ++s) list.Add(Desc(std::to_string(s).c_str(), s));
  list.Add(Desc("150b", 150));
  CKWFileDesc* prev = nullptr;
  int count = 0;
  for (CKWFileDesc* d = list.GetHead(); d != nullptr; prev = d, d = list.GetNext(d), ++count)
    if (prev != nullptr) {
      EXPECT_FALSE(*prev->GetTimeS() > *d->GetTimeS()) << d->GetUri();
    }
  EXPECT_EQ(count, 111);
  EXPECT_STREQ(list.GetNext(list.Find("149"))->GetUri(), "150b");
}

TEST(FileDescList, AddRefusesWhatIsAlreadyListed) {
  CKWFileDescList a, b;
  EXPECT_EQ(a.Add(static_cast<CKWFileDesc*>(nullptr)), -4);
  CKWFileDesc* d = Desc("d", 1, 2, 100);
  ASSERT_EQ(a.Add(d), 0);
  EXPECT_EQ(a.Add(d), -1);
  EXPECT_EQ(b.Add(d), -1);
  EXPECT_EQ(a.GetCount(), 1u);
  EXPECT_EQ(a.GetTotalSize(), 100u);
  EXPECT_TRUE(b.IsEmpty());
}

TEST(FileDescList, TotalSizeAndOwnership) {
  CKWFileDescList list;
  CKWFileDesc* a = Desc("a", 1, 2, 100);
  CKWFileDesc* b = Desc("b", 2, 3, 200);
  list.Add(a);
  list.Add(b);
  EXPECT_EQ(list.GetTotalSize(), 300u);
  EXPECT_EQ(list.Del(a), 0);
  EXPECT_EQ(list.GetTotalSize(), 300u) << "removing one descriptor leaves the total";
  EXPECT_EQ(list.GetCount(), 1u);
  EXPECT_EQ(list.GetNext(a), nullptr) << "a is free now";
  EXPECT_EQ(list.Add(a), 0) << "a free descriptor can come back";
  EXPECT_EQ(list.GetTotalSize(), 400u);
  list.RemoveAll();
  EXPECT_EQ(list.GetTotalSize(), 0u);
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.GetHead(), nullptr);
}

TEST(FileDescList, DelAndRemove) {
  CKWFileDescList a, b;
  CKWFileDesc* x = Desc("x", 1);
  CKWFileDesc* y = Desc("y", 2);
  CKWFileDesc* z = Desc("z", 3);
  a.Add(x);
  a.Add(y);
  a.Add(z);
  CKWFileDesc* other = Desc("o", 1);
  b.Add(other);

  EXPECT_EQ(a.Del(nullptr), 0);
  EXPECT_EQ(a.Del(other), -1);
  EXPECT_EQ(Uris(a), (Names{"x", "y", "z"}));
  EXPECT_EQ(Uris(b), (Names{"o"}));

  EXPECT_EQ(a.GetNext(z), nullptr);
  EXPECT_EQ(a.GetPrev(x), nullptr);
  EXPECT_EQ(a.GetNext(other), nullptr) << "a descriptor of another list";
  EXPECT_EQ(a.GetNext(nullptr), nullptr);

  // Deleting a listed descriptor takes it out and keeps the others linked.
  delete y;
  EXPECT_EQ(a.GetCount(), 2u);
  EXPECT_EQ(a.GetNext(x), z);
  EXPECT_EQ(a.GetPrev(z), x);

  CKWFileDesc* head = a.RemoveHead();
  CKWFileDesc* tail = a.RemoveTail();
  EXPECT_EQ(head, x);
  EXPECT_EQ(tail, z);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(a.RemoveHead(), nullptr);
  EXPECT_EQ(a.RemoveTail(), nullptr);
  EXPECT_EQ(b.Add(head), 0) << "a removed descriptor is free";
  delete tail;

  CKWFileDescList one;
  CKWFileDesc* only = Desc("only", 1);
  one.Add(only);
  EXPECT_EQ(one.RemoveHead(), only);
  EXPECT_TRUE(one.IsEmpty());
  EXPECT_EQ(one.GetNext(only), nullptr);
  EXPECT_EQ(one.Add(only), 0) << "the emptied list takes nodes again";
}

TEST(FileDescList, Find) {
  CKWFileDescList list(0);
  CKWFileDesc* first = Desc("kwfs://h/same", 1);
  list.Add(first);
  list.Add(Desc("kwfs://h/same", 2));
  list.Add(Desc("kwfs://h/other", 3));
  list.Add(new CKWFileDesc);  // no URI
  EXPECT_EQ(list.Find("kwfs://h/same"), first);
  EXPECT_STREQ(list.Find("kwfs://h/other")->GetUri(), "kwfs://h/other");
  EXPECT_EQ(list.Find("kwfs://h/SAME"), nullptr);
  EXPECT_EQ(list.Find("kwfs://h/none"), nullptr);
  EXPECT_EQ(list.Find(""), nullptr);
  EXPECT_EQ(list.Find(nullptr), nullptr);
}

std::vector<std::pair<int64_t, int64_t>> Spans(CKWTimeRangeList& out) {
  std::vector<std::pair<int64_t, int64_t>> spans;
  CKWTime origin = At(0);
  for (auto* n = out.m_pRanges->m_pHead; n != nullptr; n = n->pNext) {
    CKWTime s, e;
    n->pData->GetTimeS(s);
    n->pData->GetTimeE(e);
    spans.emplace_back(CKWTime::GetTimeSpan(s, origin) / 1000, CKWTime::GetTimeSpan(e, origin) / 1000);
  }
  return spans;
}

TEST(FileDescList, GetTimeRange) {
  CKWFileDescList list;
  list.Add(Desc("a", 0, 10));
  list.Add(Desc("b", 5, 20));
  list.Add(Desc("c", 30, 40));
  list.Add(Desc("no stop", 50));
  list.Add(Desc("backwards", 70, 60));
  EXPECT_EQ(list.GetTimeRange(nullptr), -1);

  CKWTimeRangeList out;
  ASSERT_EQ(list.GetTimeRange(&out), 0);
  using Spanlist = std::vector<std::pair<int64_t, int64_t>>;
  EXPECT_EQ(Spans(out), (Spanlist{{0, 20}, {30, 40}}));
  EXPECT_EQ(CKWTime::GetTimeSpan(*out.GetTimeS(), At(0)), 0);
  EXPECT_EQ(CKWTime::GetTimeSpan(*out.GetTimeE(), At(0)), 40000);

  // The spans join what the output held.
  CKWFileDescList more;
  more.Add(Desc("d", 40, 45));
  more.Add(Desc("e", 100, 110));
  ASSERT_EQ(more.GetTimeRange(&out), 0);
  EXPECT_EQ(Spans(out), (Spanlist{{0, 20}, {30, 45}, {100, 110}}));
}

TEST(FileDescList, GetTimeRangeEqualsMergingEachDescriptor) {
  // Touching, overlapping, contained, 1 ms apart, empty and out of order,
  // into an output that already holds a span.
  struct Span {
    int start_ms, stop_ms;
  };
  const Span spans[] = {{0, 10000},       {10000, 20000},   {20001, 30000},   {25000, 26000},   {40000, 40000},
                        {5000, 5000},     {90000, 80000},   {50000, 60000},   {45000, 50000},   {0, 1000},
                        {60000, 61000},   {100000, 200000}, {150000, 160000}, {61001, 62000},   {300000, 310000},
                        {310000, 310500}, {310500, 320001}, {320001, 320001}, {320001, 330000}, {305000, 340000},
                        {340000, 345000}, {250000, 300000}};
  for (uint32_t order : {0u, 1u, 2u}) {
    SCOPED_TRACE(order);
    CKWFileDescList list(order);
    CKWTimeRangeList expected;
    CKWTime held_start = At(30), held_end = At(44);
    CKWTimeRange held(held_start, held_end);
    expected.Merge(&held);
    CKWTimeRangeList out(expected);
    for (const Span& sp : spans) {
      auto* d = new CKWFileDesc;
      CKWTime s = At(0), e = At(0);
      s.Add(static_cast<uint32_t>(sp.start_ms));
      e.Add(static_cast<uint32_t>(sp.stop_ms));
      d->SetTimeS(&s);
      d->SetTimeE(&e);
      list.Add(d);
    }
    for (CKWFileDesc* d = list.GetHead(); d != nullptr; d = list.GetNext(d)) {
      CKWTimeRange r(*d->GetTimeS(), *d->GetTimeE());
      expected.Merge(&r);
    }
    ASSERT_EQ(list.GetTimeRange(&out), 0);
    CKWString want, got;
    expected.ToString(want);
    out.ToString(got);
    EXPECT_STREQ(got.GetString(), want.GetString());
  }
}

TEST(FileDescList, CopiesAreIndependentAndKeepTheOrder) {
  struct Case {
    uint32_t order;
    Names expected;
  };
  // Equal starts in ascending order and any order other than 0, 1 and 2 would
  // be turned around by re-inserting the copies; they are not.
  const Case cases[] = {
      {2, {"30", "20", "10"}},
      {1, {"10b", "10", "30"}},
      {3, {"20", "10", "30"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    auto* src = new CKWFileDescList(c.order);
    if (c.order == 1) {
      src->Add(Desc("30", 30, 31, 1));
      src->Add(Desc("10", 10, 11, 2));
      src->Add(Desc("10b", 10, 11, 4));
    } else {
      src->Add(Desc("30", 30, 31, 1));
      src->Add(Desc("10", 10, 11, 2));
      src->Add(Desc("20", 20, 21, 4));
    }
    ASSERT_EQ(Uris(*src), c.expected);
    CKWFileDescList assigned(0);
    assigned.Add(Desc("dropped", 1));
    assigned = *src;
    CKWFileDescList constructed(*src);
    CKWFileDesc* original_head = src->GetHead();
    EXPECT_NE(assigned.GetHead(), original_head);
    EXPECT_EQ(src->Del(assigned.GetHead()), -1) << "copies belong to the copy";
    delete src;
    for (CKWFileDescList* copy : {&assigned, &constructed}) {
      EXPECT_EQ(Uris(*copy), c.expected);
      EXPECT_EQ(copy->GetTotalSize(), 7u);
    }
    // The copies take the sort order too.
    assigned.Add(Desc("25", 25));
    if (c.order == 2) {
      EXPECT_EQ(Uris(assigned), (Names{"30", "25", "20", "10"}));
    } else if (c.order == 3) {
      EXPECT_EQ(Uris(assigned)[0], "25");
    }
  }

  CKWFileDescList self;
  self.Add(Desc("a", 1, 2, 5));
  CKWFileDesc* a = self.GetHead();
  CKWFileDescList& alias = self;
  self = alias;
  EXPECT_EQ(self.GetHead(), a);
  EXPECT_EQ(self.GetTotalSize(), 5u);
}

tag_KWFILEAVINFO Record(int start_seconds, uint16_t file) {
  tag_KWFILEAVINFO info{};
  info.id.IDF = file;
  info.id.IDC = 1;
  CKWTime s = At(start_seconds), e = At(start_seconds + 60);
  info.TimeStart = s.GetTime();
  info.TimeStop = e.GetTime();
  info.Length = 1000;
  return info;
}

TEST(FileDescList, AddRecords) {
  CKWFileDescList list;
  tag_KWFILEAVINFO info = Record(0, 1);
  EXPECT_EQ(list.Add(&info, "kwfs://h/x"), 0);
  EXPECT_EQ(list.Add(&info, ""), -1);
  EXPECT_EQ(list.Add(&info, nullptr), -1);
  EXPECT_EQ(list.Add(static_cast<tag_KWFILEAVINFO*>(nullptr), "kwfs://h/x"), -1);
  tag_KWPIC pic{};
  pic.Time = kBase;
  pic.Length = 10;
  EXPECT_EQ(list.Add(&pic, "kwfs://h/p"), 0);
  EXPECT_EQ(list.Add(&pic, ""), -1);
  EXPECT_EQ(list.Add(static_cast<tag_KWPIC*>(nullptr), "kwfs://h/p"), -1);
  EXPECT_EQ(list.GetCount(), 2u);
  EXPECT_EQ(list.GetTotalSize(), 1010u);
  EXPECT_NE(list.Find("kwfs://h/p&filename=00_00_0000_00_00_0000"), nullptr);
}

TEST(FileDescList, AddTypedLists) {
  tag_KWFILEAVINFO recs[3] = {Record(120, 3), Record(0, 1), Record(60, 2)};
  IKWFileAVList files;
  for (auto& r : recs) files.Add(&r);

  CKWFileDescList list;
  ASSERT_EQ(list.Add(&files, "kwfs://h/x"), 0);
  ASSERT_EQ(list.GetCount(), 3u);
  int file = 1;
  for (CKWFileDesc* d = list.GetHead(); d != nullptr; d = list.GetNext(d), ++file) {
    tag_KWFILEAVID id;
    d->GetKWFSFileID(id);
    EXPECT_EQ(id.IDF, file);
    EXPECT_EQ(std::string(d->GetUri()).rfind("kwfs://h/x&filename=", 0), 0u) << d->GetUri();
  }
  EXPECT_EQ(files.GetCount(), 3u) << "the typed list is left as it was";

  EXPECT_EQ(list.Add(&files, ""), 0);
  EXPECT_EQ(list.Add(&files, nullptr), -4);
  EXPECT_EQ(list.Add(static_cast<IKWFileAVList*>(nullptr), "kwfs://h/x"), -4);
  EXPECT_EQ(list.GetCount(), 3u);

  IKWFileAVList empty;
  EXPECT_EQ(list.Add(&empty, "kwfs://h/x"), 0);
  EXPECT_EQ(list.GetCount(), 3u);

  tag_KWPIC pics[2] = {};
  pics[0].Time = kBase;
  pics[0].MS = 900;
  pics[0].id.IDF = 2;
  pics[1].Time = kBase;
  pics[1].MS = 100;
  pics[1].id.IDF = 1;
  IKWFilePICList pictures;
  for (auto& p : pics) pictures.Add(&p);
  CKWFileDescList pdescs(2);
  ASSERT_EQ(pdescs.Add(&pictures, "kwfs://h/p"), 0);
  EXPECT_EQ(Uris(pdescs),
            (Names{"kwfs://h/p&filename=00_00_0000_00_00_0002", "kwfs://h/p&filename=00_00_0000_00_00_0001"}));
  EXPECT_EQ(pdescs.Add(&pictures, nullptr), -4);
  EXPECT_EQ(pdescs.Add(static_cast<IKWFilePICList*>(nullptr), "kwfs://h/p"), -4);
}

}  // namespace

// A descriptor the list makes keeps its first URI beside itself rather than
// in a heap block of its own; every way of replacing, copying or releasing
// that URI must treat it as the descriptor's own text.
TEST(FileDescList, MadeDescriptorsReplaceCopyAndReleaseTheirUri) {
  const std::string base = "kwfs://h/x";
  const std::string long_base = base + std::string(300, 'b');  // too long to sit beside the descriptor
  for (const std::string& b : {base, long_base}) {
    CKWFileDescList list;
    tag_KWFILEAVINFO info = Record(0, 1);
    tag_KWPIC pic{};
    pic.Time = At(600).GetTime();
    ASSERT_EQ(list.Add(&info, b.c_str()), 0);
    ASSERT_EQ(list.Add(&pic, b.c_str()), 0);
    const std::string first = list.GetHead()->GetUri(), second = list.GetTail()->GetUri();
    EXPECT_EQ(first, b + "&filename=00_00_0000_01_00_0001-20240601T100000Z-20240601T100100Z");
    EXPECT_EQ(second, b + "&filename=00_00_0000_00_00_0000");

    CKWFileDesc copy(*list.GetHead());
    EXPECT_EQ(copy.GetUri(), first);
    CKWFileDesc* d = list.GetHead();
    d->SetUri(d->GetUri());  // its own text: unchanged
    EXPECT_EQ(d->GetUri(), first);
    ASSERT_EQ(d->Setup(&info, d->GetUri()), 0);  // its own URI as the base
    EXPECT_EQ(d->GetUri(), first + "&filename=00_00_0000_01_00_0001-20240601T100000Z-20240601T100100Z");
    *d = copy;
    EXPECT_EQ(d->GetUri(), first);

    CKWFileDesc* p = list.RemoveTail();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetUri(), second);
    p->SetUri(nullptr);
    EXPECT_EQ(p->GetUri(), nullptr);
    p->SetUri("kwfs://other");
    EXPECT_STREQ(p->GetUri(), "kwfs://other");
    delete p;  // handed back: the caller deletes it

    CKWFileDescList copies(list);
    EXPECT_EQ(Uris(copies), Uris(list));
  }
}
