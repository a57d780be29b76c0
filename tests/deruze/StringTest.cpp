/*
 * Exercises a growing string that keeps its length beside its bytes, and the static helpers that
 * work on plain C strings. Texts are built by formatted, counted and raw appends that return the
 * number of characters added, and are read back through Str. The buffer is absent until something
 * is stored, so the tests tell a null pointer from an empty text. Memory from Clone belongs to the
 * caller, who returns it with free.
 */
#include <deruze/KWString.h>
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Takes the length from the string, so zero bytes inside the text survive, and writes a missing
// buffer as <null> to keep it apart from an empty text.
std::string Str(const CKWString& s) {
  return s.GetString() != nullptr ? std::string(s.GetString(), s.GetLength()) : "<null>";
}

TEST(String, BuildsTextPieceByPiece) {
  CKWString s(0, 5);
  EXPECT_EQ(s.m_pStr, nullptr);
  EXPECT_EQ(s.GetLength(), 0u);
  EXPECT_EQ(s.Append("%04d/%02d", 2020, 3), 7);
  s += "/file";
  EXPECT_EQ(s.AppendSTR("_abcdef", 3), 3);
  // 20 digits, a sign with 19 digits, 10 hex digits and two bars make 52 characters.
  EXPECT_EQ(s.Append("%" PRIu64 "|%" PRId64 "|%" PRIx64, UINT64_MAX, INT64_MIN, uint64_t{0xABCDEF0123}), 52);
  EXPECT_EQ(s.Append("|%zu|%lld", sizeof(uint64_t), -5LL), 5);
  EXPECT_EQ(Str(s), "2020/03/file_ab18446744073709551615|-9223372036854775808|abcdef0123|8|-5");
  EXPECT_EQ(s.GetLength(), strlen(s.GetString()));
}

TEST(String, LongTextsAreWhole) {
  std::string big(100000, 'x');
  big[50000] = 'y';
  CKWString s("<", 5);
  // The result counts the added characters: 100000 letters, the > and the 7. The < already there
  // brings the length to 100003.
  EXPECT_EQ(s.Append("%s>%d", big.c_str(), 7), 100002);
  EXPECT_EQ(Str(s), "<" + big + ">7");
  for (int i = 0; i < 1000; ++i) s.AppendSTR("ab", 0);
  EXPECT_EQ(s.GetLength(), 100003u + 2000u);
}

TEST(String, AppendStrCountsCharactersAndStopsAtTheEnd) {
  struct Case {
    const char* name;
    const char* src;
    uint32_t n;
    const char* expected;
    int result;
  } cases[] = {
      {"zero means all", "hello", 0, "hello", 5},
      {"first n", "hello", 2, "he", 2},
      {"n past the end stops at the terminator", "hi", 50, "hi", 2},
      {"null appends nothing", nullptr, 3, "", 0},
      {"empty text", "", 0, "", 0},
  };
  for (const Case& c : cases) {
    CKWString s("[", 5);
    EXPECT_EQ(s.AppendSTR(c.src, c.n), c.result) << c.name;
    EXPECT_EQ(Str(s), std::string("[") + c.expected) << c.name;
  }
}

// The zero byte at index 1 would end a text measured with strlen; the length has to come from the
// count given, here and in the copy made below.
TEST(String, AppendDatKeepsEveryByte) {
  const unsigned char bytes[] = {'a', 0, 'b', 0xFF};
  CKWString s(0, 5);
  EXPECT_EQ(s.AppendDAT(bytes, sizeof bytes), 4);
  EXPECT_EQ(s.GetLength(), 4u);
  EXPECT_EQ(memcmp(s.GetString(), bytes, 4), 0);
  EXPECT_EQ(s.GetString()[4], '\0');
  EXPECT_EQ(s.AppendDAT(nullptr, 10), 0);
  CKWString copy(s);
  EXPECT_EQ(copy.GetLength(), 4u);
  EXPECT_EQ(memcmp(copy.GetString(), bytes, 4), 0);
}

TEST(String, SourcesInsideTheOwnBuffer) {
  // Every length from tiny to several growths, so both the in-place and the
  // growing paths meet a source that lies in the buffer.
  for (int n = 1; n < 300; n += 7) {
    std::string text;
    for (int i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
    CKWString s(text.c_str(), 5);

    CKWString a(s);
    // Growing may move the buffer that the argument points into, so the old bytes must stay
    // readable until the new text is complete.
    a.Append("x%sy", a.GetString());
    EXPECT_EQ(Str(a), text + "x" + text + "y") << n;

    CKWString b(s);
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#endif
    b.Append(b.GetString());  // the format itself lies in the buffer
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic pop
#endif
    EXPECT_EQ(Str(b), text + text) << n;

    CKWString c(s);
    c += c.GetString();
    // With n = 1 the text here is aa, so the two characters asked for from offset 1 run into the
    // terminator and one is added.
    c.AppendSTR(c.GetString() + 1, 2);
    EXPECT_EQ(Str(c), text + text + (text + text).substr(1, 2)) << n;

    CKWString d(s);
    d.AppendDAT(d.GetString(), d.GetLength());
    EXPECT_EQ(Str(d), text + text) << n;

    CKWString e(s);
    // Source and target overlap in one buffer: n = 8 keeps efgh, the tail from offset 4.
    e = e.GetString() + n / 2;
    EXPECT_EQ(Str(e), text.substr(static_cast<size_t>(n / 2))) << n;

    CKWString f(s);
    f = f.GetString();
    EXPECT_EQ(Str(f), text) << n;
  }
}

// Empty(false) keeps the buffer and leaves a text of length 0, Empty(true) also gives up the
// buffer. Assigning null empties the text but leaves a pointer that can be read.
TEST(String, EmptyAndAssign) {
  CKWString s("abc", 5);
  s.Empty(false);
  ASSERT_NE(s.m_pStr, nullptr);
  EXPECT_STREQ(s.GetString(), "");
  EXPECT_EQ(s.GetLength(), 0u);
  s = "again";
  EXPECT_EQ(Str(s), "again");
  s.Empty(true);
  EXPECT_EQ(s.m_pStr, nullptr);
  EXPECT_EQ(s.GetLength(), 0u);
  s = "x";
  s = nullptr;
  EXPECT_EQ(Str(s), "");
  s += nullptr;
  EXPECT_EQ(s.Append(nullptr), -1);
  EXPECT_EQ(Str(s), "");

  CKWString never(0, 5);
  never.Empty(false);
  EXPECT_EQ(never.m_pStr, nullptr);
}

TEST(String, CopiesAreIndependent) {
  CKWString a("one", 5);
  CKWString b(a);
  b += "+";
  CKWString& same = a;
  a = same;  // self-assignment changes nothing
  EXPECT_EQ(Str(a), "one");
  EXPECT_EQ(Str(b), "one+");
  CKWString c(0, 5);
  c = b;
  b.Empty(true);
  EXPECT_EQ(Str(c), "one+");
  CKWString d(static_cast<CKWString&&>(c));
  EXPECT_EQ(Str(d), "one+");
  EXPECT_EQ(c.m_pStr, nullptr);
  CKWString nothing(0, 5);
  d = nothing;
  EXPECT_EQ(Str(d), "");
}

TEST(StringHelpers, Clone) {
  char* a = CKWString::Clone("hello", 0);
  char* b = CKWString::Clone("hello", 3);
  char* c = CKWString::Clone("hi", 9);
  EXPECT_STREQ(a, "hello");
  EXPECT_STREQ(b, "hel");
  EXPECT_STREQ(c, "hi");
  const char* none = nullptr;
  EXPECT_EQ(CKWString::Clone(none, 0), nullptr);
  free(a);
  free(b);
  free(c);
}

TEST(StringHelpers, CloneIntoSlot) {
  char* slot = nullptr;
  EXPECT_STREQ(CKWString::Clone(&slot, "first", 0), "first");
  EXPECT_STREQ(slot, "first");
  CKWString::Clone(&slot, "second", 0);  // the old text is freed (leak check)
  EXPECT_STREQ(slot, "second");
  CKWString::Clone(&slot, slot, 0);  // its own text
  EXPECT_STREQ(slot, "second");
  // Offset 3 of second is ond, cut to on; the copy must be made before the old text is freed,
  // since the source lies in it.
  CKWString::Clone(&slot, slot + 3, 2);  // a piece of its own text
  EXPECT_STREQ(slot, "on");
  EXPECT_EQ(CKWString::Clone(&slot, nullptr, 0), nullptr);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(CKWString::Clone(nullptr, "x", 0), nullptr);
}

// The room includes the terminator, so room 4 holds three characters. Room 0 has no place even for
// that, and the target stays untouched.
TEST(StringHelpers, CopyIsBoundedByTheRoom) {
  struct Case {
    const char* name;
    const char* src;
    uint32_t room;
    const char* expected;
  } cases[] = {
      {"fits", "abc", 8, "abc"},
      {"exactly fits", "abc", 4, "abc"},
      {"cut to room - 1", "abcdef", 4, "abc"},
      {"room 1 gives empty", "abc", 1, ""},
      {"null source gives empty", nullptr, 8, ""},
  };
  for (const Case& c : cases) {
    char buffer[10];
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(CKWString::Copy(buffer, c.src, c.room), buffer) << c.name;
    EXPECT_STREQ(buffer, c.expected) << c.name;
    for (uint32_t i = c.room; i < sizeof buffer; ++i)
      EXPECT_EQ(buffer[i], '#') << c.name << " wrote past its room at " << i;
  }
  char untouched[4] = {'#', '#', '#', '#'};
  CKWString::Copy(untouched, "abc", 0);
  EXPECT_EQ(untouched[0], '#');
  EXPECT_EQ(CKWString::Copy(nullptr, "abc", 4), nullptr);
}

// Searching starts at from: b= is found at offset 4 from 0, and at 8 from 5. A negative start acts
// as 0, one beyond the text finds nothing, and an empty sub matches where the search starts.
TEST(StringHelpers, FindTrimAndEmpty) {
  const char* s = "a=1&b=2&b=3";
  struct Case {
    const char* sub;
    const char* text;
    int from;
    int expected;  // offset in text, -1 for null
  } cases[] = {
      {"b=", s, 0, 4},  {"b=", s, 5, 8}, {"c=", s, 0, -1},    {"", s, 3, 3},
      {"a", s, 99, -1}, {"a", s, -5, 0}, {nullptr, s, 0, -1}, {"a", nullptr, 0, -1},
  };
  for (const Case& c : cases) {
    const char* found = CKWString::Find(c.sub, c.text, c.from);
    // Cases with a null text expect -1 and take this branch, so no offset is added to a null
    // pointer.
    if (c.expected < 0)
      EXPECT_EQ(found, nullptr) << (c.sub ? c.sub : "(null)") << " from " << c.from;
    else
      EXPECT_EQ(found, c.text + c.expected) << c.sub << " from " << c.from;
  }
  EXPECT_STREQ(CKWString::TrimL(" \t\r\nx y "), "x y ");
  EXPECT_STREQ(CKWString::TrimL("   "), "");
  EXPECT_STREQ(CKWString::TrimL("\vx"), "\vx");  // only space, tab, CR and LF are blanks
  EXPECT_EQ(CKWString::TrimL(static_cast<const char*>(nullptr)), nullptr);
  EXPECT_TRUE(CKWString::IsEmpty(nullptr));
  EXPECT_TRUE(CKWString::IsEmpty(""));
  EXPECT_FALSE(CKWString::IsEmpty(" "));
}

}  // namespace
