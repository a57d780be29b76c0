// SchemaCheck.h
//
// Checks what kwfs prints against the JSON Schemas of docs/schema/, with a
// well-kept validator (Debian's python3-jsonschema), so that the schemas
// and the program cannot drift apart.
//
//   EXPECT_EQ(kwtest::SchemaErrors("kwfs-scan-1.json", r.out), "");
#pragma once

#include <string>

namespace kwtest {

// Empty when `json` is valid against docs/schema/`schema`; else the
// violations, one a line (or why the validator could not run).
std::string SchemaErrors(const std::string& schema, const std::string& json);

}  // namespace kwtest
