// Every form of `kwfs scan --json` validates against its JSON Schema
// (docs/schema/kwfs-scan-1.json). The schemas of the other commands are
// checked by those commands' own tests, on their own output.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include "kwfs/Run.h"
#include "kwfs/SchemaCheck.h"

namespace {

TEST(KwfsSchema, EveryFormOfTheScanReportValidates) {
  std::string tree = kwtest::SampleTree();
  std::vector<std::vector<std::string>> forms = {
      {},
      {"--summary", "day"},
      {"--summary", "hour", "--tz", "Europe/Berlin"},
      {"--summary", "hour", "--channel", "1", "--stream", "2"},  // empty hours folded
      {"--min-gap", "2", "--channel", "1", "--from", "2020-03-05T03:00:00", "--to", "2020-03-05T06:00:00"},
      {"--gaps-only", "--min-gap", "1.5"},
  };
  for (const auto& extra : forms) {
    std::vector<std::string> args{"scan", tree + "/disk1", tree + "/disk2", "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    kwtest::Result r = kwtest::Kwfs(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(kwtest::SchemaErrors("kwfs-scan-1.json", r.out), "") << testing::PrintToString(extra);
  }
  // The validator does refuse: a document that breaks the schema.
  EXPECT_NE(kwtest::SchemaErrors("kwfs-scan-1.json", "{\"schema\": \"kwfs-scan/2\"}"), "");
}

}  // namespace

#endif
