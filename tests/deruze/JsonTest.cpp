/*
 * Checks that IKWJsonNode turns values into JSON text and back, and that a refused read or parse
 * leaves its target as it was. Exchange serves both directions: its last argument is true to store
 * the variable in the node and false to load it from there. The round trips compare the printed
 * text with an exact string, parse it into a fresh node and load from that, so a value can only
 * arrive through the text. Tables of bad input cover the refusals, and a seeded generator covers
 * mixed texts.
 */
#include <deruze/KWJsonNode.h>
#include <deruze/KWString.h>
#include <deruze/KWTime.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

std::string Text(const IKWJsonNode& node) {
  CKWString s(0, 5);
  node.ToString(s);
  return s.GetString();
}

// Writes through one node, goes through text, and reads from a fresh node.
IKWJsonNode Reparsed(const IKWJsonNode& node) {
  IKWJsonNode fresh;
  // An ASSERT would need a void function, so a failed parse is only recorded here and the caller
  // goes on with the node as it is.
  EXPECT_TRUE(fresh.Parse(Text(node).c_str()));
  return fresh;
}

TEST(Json, NumbersRoundTripAndRefuseOutOfRange) {
  IKWJsonNode node;
  // Each value is the greatest of its type, so a lost bit or a signed step shows in the digits;
  // UINT64_MAX would also be rounded by a double.
  uint8_t u8 = 255;
  uint16_t u16 = 65535;
  uint32_t u32 = 4294967295u;
  uint64_t u64 = UINT64_MAX;
  EXPECT_TRUE(node.Exchange("u8", u8, true));
  EXPECT_TRUE(node.Exchange("u16", u16, true));
  EXPECT_TRUE(node.Exchange("u32", u32, true));
  EXPECT_TRUE(node.Exchange("u64", u64, true));
  EXPECT_EQ(Text(node), R"({"u8":255,"u16":65535,"u32":4294967295,"u64":18446744073709551615})");

  IKWJsonNode in = Reparsed(node);
  uint8_t r8 = 0;
  uint16_t r16 = 0;
  uint32_t r32 = 0;
  uint64_t r64 = 0;
  EXPECT_TRUE(in.Exchange("u8", r8, false));
  EXPECT_TRUE(in.Exchange("u16", r16, false));
  EXPECT_TRUE(in.Exchange("u32", r32, false));
  EXPECT_TRUE(in.Exchange("u64", r64, false));
  EXPECT_EQ(r8, 255);
  EXPECT_EQ(r16, 65535);
  EXPECT_EQ(r32, 4294967295u);
  EXPECT_EQ(r64, UINT64_MAX);

  // Too large for the smaller types, and the wrong kinds: refused, untouched.
  uint8_t keep8 = 7;
  uint16_t keep16 = 7;
  uint32_t keep32 = 7;
  // Each value is read into the next smaller type. A plain cast would make 65535 into 255 here,
  // and the check for 7 below would see it.
  EXPECT_FALSE(in.Exchange("u16", keep8, false));
  EXPECT_FALSE(in.Exchange("u32", keep16, false));
  EXPECT_FALSE(in.Exchange("u64", keep32, false));
  IKWJsonNode odd;
  ASSERT_TRUE(odd.Parse(R"({"neg":-1,"frac":1.5,"text":"5","flag":true,"none":null,"arr":[1]})"));
  for (const char* key : {"neg", "frac", "text", "flag", "none", "arr", "missing"}) {
    EXPECT_FALSE(odd.Exchange(key, keep32, false)) << key;
    EXPECT_FALSE(odd.Exchange(key, keep8, false)) << key;
  }
  EXPECT_EQ(keep8, 7);
  EXPECT_EQ(keep16, 7);
  EXPECT_EQ(keep32, 7u);
  EXPECT_FALSE(odd.Exchange(nullptr, keep32, true));
  EXPECT_FALSE(odd.Exchange(nullptr, keep32, false));
}

TEST(Json, ByteBlocksAreLowerCaseHex) {
  // 0x00 must keep both its zeros, 0xFF would show a sign extension, and 0x10 and 0xA5 would show
  // swapped digits.
  const uint8_t bytes[4] = {0x00, 0xFF, 0x10, 0xA5};
  uint8_t copy[4];
  memcpy(copy, bytes, 4);
  IKWJsonNode node;
  EXPECT_TRUE(node.Exchange("id", copy, 4, true));
  EXPECT_EQ(Text(node), R"({"id":"00ff10a5"})");
  uint8_t read[4] = {};
  EXPECT_TRUE(Reparsed(node).Exchange("id", read, 4, false));
  EXPECT_EQ(memcmp(read, bytes, 4), 0);

  struct Case {
    const char* name;
    const char* json;
  } bad[] = {
      {"too short", R"({"id":"00ff10"})"},    {"too long", R"({"id":"00ff10a500"})"},
      {"upper case", R"({"id":"00FF10A5"})"}, {"not a hex digit", R"({"id":"00ff10g5"})"},
      {"a number", R"({"id":12345678})"},     {"null", R"({"id":null})"},
      {"missing", R"({"other":"00ff10a5"})"},
  };
  for (const Case& c : bad) {
    IKWJsonNode in;
    ASSERT_TRUE(in.Parse(c.json)) << c.name;
    uint8_t target[4] = {1, 2, 3, 4};
    EXPECT_FALSE(in.Exchange("id", target, 4, false)) << c.name;
    // Most of the bad texts begin with a valid 00, so a decoder that stored bytes as it went would
    // have put 0 over this 1.
    EXPECT_EQ(target[0], 1) << c.name;
    EXPECT_EQ(target[3], 4) << c.name;
  }
  EXPECT_FALSE(node.Exchange("id", nullptr, 4, false));
}

TEST(Json, TimesUseTheirTextForm) {
  PKTIME p = KWMakePKTime(2020, 3, 5, 14, 7, 9);
  CKWTime t(&p, 123);
  CKWTime empty;
  IKWJsonNode node;
  EXPECT_TRUE(node.Exchange("t", t, true));
  EXPECT_TRUE(node.Exchange("e", empty, true));
  EXPECT_EQ(Text(node), R"({"t":"2020-03-05T14:07:09.123","e":""})");
  IKWJsonNode in = Reparsed(node);
  CKWTime r;
  EXPECT_TRUE(in.Exchange("t", r, false));
  EXPECT_EQ(r.m_time, p);
  EXPECT_EQ(r.m_ms, 123);
  // r still holds the time read just before, so this shows that an empty text clears the target
  // instead of leaving it.
  EXPECT_TRUE(in.Exchange("e", r, false));
  EXPECT_TRUE(r.IsEmpty());

  IKWJsonNode whole;
  ASSERT_TRUE(whole.Parse(R"({"t":"2020-03-05T14:07:09"})"));
  // The fraction may be left out and then counts as 0 ms, but one that is given needs three
  // digits: the table below has .12 refused.
  EXPECT_TRUE(whole.Exchange("t", r, false));
  EXPECT_EQ(r.m_time, p);
  EXPECT_EQ(r.m_ms, 0);

  // One departure each: month 13, year 1999, a space for the T, hour 24, a short fraction, a
  // comma, unpadded month and day, a number and null. The last has an empty text under another
  // key, so a missing key must not pass for an empty time.
  const char* bad[] = {
      R"({"t":"2020-13-05T14:07:09.123"})",
      R"({"t":"1999-03-05T14:07:09.123"})",
      R"({"t":"2020-03-05 14:07:09.123"})",
      R"({"t":"2020-03-05T24:07:09.123"})",
      R"({"t":"2020-03-05T14:07:09.12"})",
      R"({"t":"2020-03-05T14:07:09,123"})",
      R"({"t":"2020-3-5T14:07:09.123"})",
      R"({"t":20200305})",
      R"({"t":null})",
      R"({"x":""})",
  };
  for (const char* json : bad) {
    IKWJsonNode n;
    ASSERT_TRUE(n.Parse(json)) << json;
    CKWTime keep(&p, 42);
    EXPECT_FALSE(n.Exchange("t", keep, false)) << json;
    EXPECT_EQ(keep.m_time, p) << json;
    EXPECT_EQ(keep.m_ms, 42) << json;
  }
}

TEST(Json, TextsPointIntoTheNode) {
  IKWJsonNode node;
  const char* name = "cam \"1\"";
  const char* none = nullptr;
  EXPECT_TRUE(node.Exchange("name", name, true));
  EXPECT_TRUE(node.Exchange("none", none, true));
  EXPECT_EQ(Text(node), R"({"name":"cam \"1\"","none":null})");
  // The node needs a name here: the text read from it points into it, and a temporary would be
  // gone before the comparison.
  IKWJsonNode in = Reparsed(node);
  const char* read = "old";
  EXPECT_TRUE(in.Exchange("name", read, false));
  EXPECT_STREQ(read, "cam \"1\"");
  EXPECT_NE(read, name);
  // A stored null is a successful read that sets the pointer to null, whereas a missing key,
  // below, is refused and keeps the old pointer.
  EXPECT_TRUE(in.Exchange("none", read, false));
  EXPECT_EQ(read, nullptr);

  // A text that is not UTF-8 still prints, its bad byte as U+FFFD.
  IKWJsonNode raw;
  // 0xE9 is a letter in Latin-1, but in UTF-8 it opens a three-byte sequence that does not follow.
  // EF BF BD is U+FFFD in UTF-8.
  const char* latin1 = "caf\xE9";
  EXPECT_TRUE(raw.Exchange("name", latin1, true));
  EXPECT_EQ(Text(raw), "{\"name\":\"caf\xEF\xBF\xBD\"}");

  IKWJsonNode odd;
  ASSERT_TRUE(odd.Parse(R"({"n":5,"a":["x"]})"));
  const char* keep = "keep";
  EXPECT_FALSE(odd.Exchange("n", keep, false));
  EXPECT_FALSE(odd.Exchange("a", keep, false));
  EXPECT_FALSE(odd.Exchange("missing", keep, false));
  EXPECT_STREQ(keep, "keep");
}

TEST(Json, SetsOfStringsAreArrays) {
  std::set<std::string> cams{"b", "a", "c"};
  IKWJsonNode node;
  EXPECT_TRUE(node.Exchange("cams", cams, true));
  EXPECT_EQ(Text(node), R"({"cams":["a","b","c"]})");
  // The old element must be gone afterwards: a read replaces the set and does not add to it.
  std::set<std::string> read{"old"};
  EXPECT_TRUE(Reparsed(node).Exchange("cams", read, false));
  EXPECT_EQ(read, cams);

  // In the first text "a" is good and 1 is not, so the set may change only once the whole array
  // has been accepted.
  for (const char* json : {R"({"cams":["a",1]})", R"({"cams":"a"})", R"({"cams":null})", R"({})"}) {
    IKWJsonNode n;
    ASSERT_TRUE(n.Parse(json));
    std::set<std::string> keep{"keep"};
    EXPECT_FALSE(n.Exchange("cams", keep, false)) << json;
    EXPECT_EQ(keep, std::set<std::string>{"keep"}) << json;
  }
}

TEST(Json, KeysKeepTheOrderOfFirstWriting) {
  IKWJsonNode node;
  uint32_t v = 1;
  node.Exchange("zeta", v, true);
  node.Exchange("alpha", v, true);
  v = 2;
  // Writing a key again replaces its value in place, so zeta stays ahead of alpha.
  node.Exchange("zeta", v, true);
  EXPECT_EQ(Text(node), R"({"zeta":2,"alpha":1})");
  EXPECT_TRUE(node.HasKey("alpha"));
  EXPECT_FALSE(node.HasKey("beta"));
  node.Clear();
  EXPECT_EQ(Text(node), "{}");
}

TEST(Json, ParseFailuresLeaveTheNodeAlone) {
  IKWJsonNode node;
  uint32_t v = 9;
  node.Exchange("v", v, true);
  // Unclosed, so invalid at any depth; the length matters because a parser that recursed once per
  // bracket could run out of stack before refusing.
  std::string deep(100000, '[');
  // The array, the number and the quoted text are valid JSON, but a node takes only an object at
  // the top.
  const char* bad[] = {"", "{", R"({"a":})", "[1,2]", "42", "\"text\"", "{} extra", deep.c_str()};
  for (const char* text : bad) EXPECT_FALSE(node.Parse(text)) << text;
  EXPECT_FALSE(node.Parse(nullptr));
  EXPECT_EQ(Text(node), R"({"v":9})");
  EXPECT_TRUE(node.Parse(R"({"w":1})"));
  EXPECT_EQ(Text(node), R"({"w":1})");
}

TEST(Json, CopiesAreIndependent) {
  IKWJsonNode a;
  uint32_t v = 1;
  a.Exchange("v", v, true);
  IKWJsonNode b(a);
  v = 2;
  b.Exchange("v", v, true);
  EXPECT_EQ(Text(a), R"({"v":1})");
  EXPECT_EQ(Text(b), R"({"v":2})");
  a = b;
  IKWJsonNode& same = a;
  // Self-assignment through a reference: an operator that cleared its target before copying would
  // leave {} here.
  a = same;
  EXPECT_EQ(Text(a), R"({"v":2})");
  IKWJsonNode moved(static_cast<IKWJsonNode&&>(b));
  EXPECT_EQ(Text(moved), R"({"v":2})");
  EXPECT_EQ(Text(b), "{}");
  EXPECT_TRUE(b.Exchange("again", v, true));  // a moved-from node is usable
  EXPECT_EQ(Text(b), R"({"again":2})");
}

}  // namespace

namespace {

// Whatever text parses prints as text that parses to the same print.
TEST(Json, AnyParsedTextPrintsStably) {
  const char* pieces[] = {"{", "}", "[", "]", "\"k\"", ":", ",", "1", "-2", "3.5", "true", "null", "\"\\u00e9\"", " "};
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 rng(5);
  int parsed = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text = "{\"a\":";
    // Adds 0 to 11 pieces. The closing brace has to come from them too: "1" and then "}" gives
    // {"a":1}, while most other draws do not parse and are skipped.
    for (size_t n = rng() % 12; n > 0; --n) text += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
    IKWJsonNode node;
    if (!node.Parse(text.c_str())) continue;
    ++parsed;
    std::string printed = Text(node);
    IKWJsonNode again;
    ASSERT_TRUE(again.Parse(printed.c_str())) << text;
    // The two prints are compared, not the print and the input, as spaces or an escape in the
    // input need not be printed the same way.
    ASSERT_EQ(Text(again), printed) << text;
  }
  EXPECT_GT(parsed, 50);  // the generator reaches valid texts
}

}  // namespace
