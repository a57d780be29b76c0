#include <deruze/KWUrl.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

TEST(Url, SplitsHostAndPath) {
  struct Case {
    const char* name;
    const char* url;
    const char* host;
    const char* path;
  } cases[] = {
      {"user, password and port", "rtsp://admin:secret@10.1.2.3:554/ch1?x=1", "10.1.2.3:554", "ch1?x=1"},
      {"user only", "rtsp://admin@cam.local/live", "cam.local", "live"},
      {"at sign in the password", "rtsp://u:p@ss@10.0.0.1/a", "10.0.0.1", "a"},
      {"port, no user", "kwfs://10.1.2.3:8000/idc=1&ids=2", "10.1.2.3:8000", "idc=1&ids=2"},
      {"no path", "http://host:80", "host:80", ""},
      {"empty path", "http://host/", "host", ""},
      {"no scheme", "host:554/stream/1", "host:554", "stream/1"},
      {"at sign only in the path", "rtsp://host/a@b", "host", "a@b"},
      {"scheme mark inside the path", "host/x://y", "host", "x://y"},
      {"user information without scheme", "user:pw@host/p", "host", "p"},
      {"empty", "", "", ""},
      {"scheme only", "rtsp://", "", ""},
      {"null", nullptr, "", ""},
  };
  for (const Case& c : cases) {
    CKWUrl url(c.url);
    ASSERT_NE(url.m_host, nullptr) << c.name;
    ASSERT_NE(url.m_path, nullptr) << c.name;
    EXPECT_STREQ(url.m_host, c.host) << c.name;
    EXPECT_STREQ(url.m_path, c.path) << c.name;
    EXPECT_EQ(std::string(url.m_host).find("secret"), std::string::npos) << c.name;
  }
}

TEST(Url, CopiesOwnTheirTexts) {
  CKWUrl a("rtsp://u:p@h1/p1");
  CKWUrl b(a);
  CKWUrl c("x://h2/p2");
  EXPECT_NE(b.m_host, a.m_host);
  EXPECT_STREQ(b.m_host, "h1");
  c = a;
  CKWUrl& same = c;
  c = same;
  EXPECT_STREQ(c.m_host, "h1");
  EXPECT_STREQ(c.GetPath(), "p1");
}

}  // namespace

namespace {

// Any text: the host never carries user information or a slash, and host and
// path are pieces of the text in order.
TEST(Url, AnyTextSplitsSafely) {
  const char alphabet[] = "ab:/@.?%&";
  std::mt19937 rng(99);
  for (int i = 0; i < 5000; ++i) {
    std::string text;
    for (size_t n = rng() % 24; n > 0; --n) text += alphabet[rng() % (sizeof alphabet - 1)];
    CKWUrl url(text.c_str());
    std::string host = url.m_host, path = url.m_path;
    ASSERT_EQ(host.find_first_of("@/"), std::string::npos) << text;
    size_t at = text.find(host);
    ASSERT_NE(at, std::string::npos) << text;
    ASSERT_EQ(text.compare(text.size() - path.size(), path.size(), path), 0) << text;
  }
}

}  // namespace
