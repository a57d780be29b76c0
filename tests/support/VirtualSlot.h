// The place of a virtual function in its class's table of virtual functions,
// for tests of classes whose slot order is part of a binary interface.
//
//   EXPECT_EQ(VirtualSlot(&CKWList::OnDataFree), 2);   // after the destructor's two entries
//
// Both our compilers (GCC and Clang, the mingw-w64 build included) keep a
// pointer to a virtual member function as one plus the byte offset of its
// slot, so the slot number is read back from it. A virtual destructor takes
// two slots there (complete and deleting). Elsewhere VirtualSlot gives -1.
#pragma once

#include <cstddef>
#include <cstring>

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define ZERAVURE_TEST_VIRTUAL_SLOTS 1
#endif

template <typename F>
std::ptrdiff_t VirtualSlot(F member) {
#if defined(ZERAVURE_TEST_VIRTUAL_SLOTS)
  struct Rep {
    std::ptrdiff_t ptr;
    std::ptrdiff_t adj;
  } rep;
  static_assert(sizeof(F) == sizeof(Rep), "a member function pointer is two words");
  std::memcpy(&rep, &member, sizeof rep);
  if ((rep.ptr & 1) == 0) return -1;  // not a virtual function
  return (rep.ptr - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
#else
  (void)member;
  return -1;
#endif
}
