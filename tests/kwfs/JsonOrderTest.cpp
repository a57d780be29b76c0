// The key order of `kwfs scan --json`, which docs/schema-kwfs-scan.md
// documents as stable: the example document there is the reference for
// every object's keys and their order, and a scan of a tree made here, with
// every kind of object in it, must write the same.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Run.h"

using kwtest::PicturePath;
using kwtest::VideoPath;
using kwtest::WriteFile;
using Ordered = nlohmann::ordered_json;

namespace {

using KeyOrder = std::map<std::string, std::vector<std::string>>;

// The keys of every object by where it stands ("streams[].spans[]"); objects
// of one place must agree among themselves.
void Collect(const Ordered& j, const std::string& at, KeyOrder& out) {
  if (j.is_object()) {
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) {
      keys.push_back(it.key());
      Collect(it.value(), at + "." + it.key(), out);
    }
    auto slot = out.emplace(at, keys);
    if (!slot.second) {
      EXPECT_EQ(slot.first->second, keys) << "objects at " << at << " differ";
    }
  } else if (j.is_array()) {
    for (const Ordered& e : j) Collect(e, at + "[]", out);
  }
}

KeyOrder Of(const Ordered& j) {
  KeyOrder k;
  Collect(j, "", k);
  return k;
}

// The example document of the schema's page.
Ordered Documented() {
  std::ifstream in(std::string(ZERAVURE_SOURCE_DIR) + "/docs/schema-kwfs-scan.md");
  std::stringstream text;
  text << in.rdbuf();
  std::string page = text.str();
  size_t at = page.find("```console\n$ kwfs scan ");
  EXPECT_NE(at, std::string::npos) << "the schema page shows no scan";
  if (at == std::string::npos) return Ordered();
  size_t body = page.find('\n', at + 11) + 1;  // the line after the command
  size_t end = page.find("```\n", body);
  return Ordered::parse(page.substr(body, end - body));
}

// A stream with spans, a gap, an overlap and a summary, a picture and a
// foreign name: every kind of object the document holds.
std::string Tree() {
  std::string d = kwtest::TempDir("json-order");
  WriteFile(d + "/" + VideoPath(1, 1, "20200305T140000", 600), 10);
  WriteFile(d + "/" + VideoPath(1, 1, "20200305T140500", 600), 10);
  WriteFile(d + "/" + VideoPath(1, 1, "20200305T143000", 600), 10);
  WriteFile(d + "/" + PicturePath(1, 1, "20200305T140500"), 10);
  WriteFile(d + "/video/notes.txt", 1);
  return d;
}

TEST(KwfsJson, KeysInTheDocumentedOrder) {
  KeyOrder want = Of(Documented());
  ASSERT_TRUE(want.count(".streams[].summary[]")) << "the schema's example has no summary";
  kwtest::Result r = kwtest::Kwfs({"scan", Tree(), "--json", "--summary", "day"});
  ASSERT_EQ(r.code, 0) << r.err;
  KeyOrder got = Of(Ordered::parse(r.out));
  for (const auto& w : want) EXPECT_EQ(got[w.first], w.second) << "keys of " << w.first;
  for (const auto& g : got) EXPECT_TRUE(want.count(g.first)) << g.first << " is not in the schema's example";
}

TEST(KwfsJson, GapsOnlyKeysInTheDocumentedOrder) {
  kwtest::Result r = kwtest::Kwfs({"scan", Tree(), "--json", "--gaps-only"});
  ASSERT_EQ(r.code, 0) << r.err;
  KeyOrder got = Of(Ordered::parse(r.out));
  using Keys = std::vector<std::string>;
  EXPECT_EQ(got[""], (Keys{"schema", "tz", "filters", "gaps"}));
  EXPECT_EQ(got[".filters"], Of(Documented())[".filters"]);
  EXPECT_EQ(got[".gaps[]"], (Keys{"name", "channel", "stream", "start", "end", "duration_s"}));
}

}  // namespace
