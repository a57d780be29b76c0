// The descriptor list when memory runs out: no exception leaves the library,
// the list reads as empty, additions report it, and the same list works
// once memory is there again.
//
// This program replaces operator new so that it can refuse on demand. Where
// the library does not take its allocations through the program's operator
// new (a DLL with its own runtime), the refusal cannot reach it and the
// tests say so and stop.
#include <gtest/gtest.h>

#include <zeravure/zeravure.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_refuse{false};
std::atomic<int> g_refused{0};

void* Allocate(std::size_t n) { return std::malloc(n != 0 ? n : 1); }

// Refuses every allocation through operator new while it lives.
class OutOfMemory {
 public:
  OutOfMemory() {
    g_refused = 0;
    g_refuse = true;
  }
  ~OutOfMemory() { g_refuse = false; }
  OutOfMemory(const OutOfMemory&) = delete;
  OutOfMemory& operator=(const OutOfMemory&) = delete;
};

}  // namespace

void* operator new(std::size_t n) {
  if (g_refuse) {
    ++g_refused;
    throw std::bad_alloc();
  }
  void* p = Allocate(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (g_refuse) {
    ++g_refused;
    return nullptr;
  }
  return Allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept { return ::operator new(n, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

constexpr PKTIME kStart = KWMakePKTime(2024, 6, 1, 10, 0, 0);
constexpr PKTIME kStop = KWMakePKTime(2024, 6, 1, 10, 1, 0);
constexpr char kBase[] = "kwfs://host/x";

tag_KWFILEAVINFO Record() {
  tag_KWFILEAVINFO r = {};
  r.TimeStart = kStart;
  r.TimeStop = kStop;
  r.Length = 100;
  return r;
}

CKWFileDesc* Desc() {
  auto* d = new CKWFileDesc;
  d->SetUri("kwfs://host/x&filename=a");
  d->SetTimeS(&kStart, 0);
  d->SetTimeE(&kStop, 0);
  d->SetLength(100);
  return d;
}

// Whether a refused operator new reaches the library's own allocations: a
// list takes its node list from operator new.
bool RefusalReachesTheLibrary() {
  alignas(CKWFileDescList) unsigned char room[sizeof(CKWFileDescList)];
  CKWFileDescList* probe = nullptr;
  {
    OutOfMemory oom;
    try {
      probe = new (room) CKWFileDescList;
    } catch (...) {
    }
  }
  if (probe != nullptr) probe->~CKWFileDescList();
  return g_refused > 0;
}

TEST(FileDescListMemory, ConstructorsDoNotThrowAndTheListWorksLater) {
  if (!RefusalReachesTheLibrary()) GTEST_SKIP() << "the library's allocations do not pass this program's operator new";
  for (uint32_t order : {0u, 1u, 2u, 7u}) {
    CKWFileDescList* list = nullptr;
    bool threw = false;
    {
      OutOfMemory oom;
      try {
        list = new (std::malloc(sizeof(CKWFileDescList))) CKWFileDescList(order);
      } catch (...) {
        threw = true;
      }
    }
    ASSERT_FALSE(threw) << order;
    EXPECT_EQ(list->GetCount(), 0u);
    EXPECT_TRUE(list->IsEmpty());
    EXPECT_EQ(list->GetHead(), nullptr);
    EXPECT_EQ(list->Find("kwfs://host/x&filename=a"), nullptr);
    CKWTimeRangeList spans;
    EXPECT_EQ(list->GetTimeRange(&spans), 0);
    EXPECT_EQ(spans.m_pRanges->m_nCount, 0u);

    // Still without memory: the addition says so and the descriptor stays
    // the caller's.
    CKWFileDesc* desc = Desc();
    int32_t rc;
    {
      OutOfMemory oom;
      rc = list->Add(desc);
    }
    EXPECT_EQ(rc, KWFS_ERR_NOMEM) << order;
    EXPECT_EQ(list->GetCount(), 0u);
    EXPECT_EQ(list->Del(desc), KWFS_ERR_FAIL);  // not in the list

    // With memory again the same list takes descriptors and owns them.
    EXPECT_EQ(list->Add(desc), KWFS_OK) << order;
    tag_KWFILEAVINFO r = Record();
    EXPECT_EQ(list->Add(&r, kBase), KWFS_OK) << order;
    EXPECT_EQ(list->GetCount(), 2u);
    EXPECT_EQ(list->GetTotalSize(), 200u);
    list->~CKWFileDescList();
    std::free(list);
  }
}

TEST(FileDescListMemory, CopiesWithoutMemoryAreEmptyAndDoNotThrow) {
  if (!RefusalReachesTheLibrary()) GTEST_SKIP() << "the library's allocations do not pass this program's operator new";
  CKWFileDescList full;
  tag_KWFILEAVINFO r = Record();
  ASSERT_EQ(full.Add(&r, kBase), KWFS_OK);

  alignas(CKWFileDescList) unsigned char room[sizeof(CKWFileDescList)];
  CKWFileDescList* copy = nullptr;
  bool threw = false;
  int32_t rc = 0;
  {
    OutOfMemory oom;
    try {
      copy = new (room) CKWFileDescList(full);
      rc = copy->Add(&r, kBase);
    } catch (...) {
      threw = true;
    }
  }
  ASSERT_FALSE(threw);
  EXPECT_EQ(copy->GetCount(), 0u);
  EXPECT_EQ(rc, KWFS_ERR_NOMEM);
  EXPECT_EQ(full.GetCount(), 1u);  // the original is untouched

  // Assignment with memory again fills the same copy.
  *copy = full;
  ASSERT_EQ(copy->GetCount(), 1u);
  EXPECT_STREQ(copy->GetHead()->GetUri(), full.GetHead()->GetUri());
  copy->~CKWFileDescList();
}

}  // namespace
