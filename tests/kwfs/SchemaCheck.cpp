// SchemaCheck.cpp: the validator runs as a child process on a temporary
// copy of the document. Debian's own python3 is preferred, since it is the
// one python3-jsonschema belongs to.
#include "kwfs/SchemaCheck.h"

#if !defined(_WIN32)

#include <cstdio>
#include <fstream>

#include <unistd.h>

#include "kwfs/Run.h"

namespace kwtest {

std::string SchemaErrors(const std::string& schema, const std::string& json) {
  std::string dir = TempDir("schema-check");
  std::string doc = dir + "/doc.json";
  std::ofstream(doc, std::ios::binary) << json;
  std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  std::string cmd = python + " " +
                    ZERAVURE_SOURCE_DIR "/tests/support/validate_json.py " ZERAVURE_SOURCE_DIR "/docs/schema/" +
                    schema + " " + doc + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "cannot run " + cmd;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  if (status != 0 && out.empty()) out = "the validator failed: " + cmd;
  return status == 0 ? "" : out;
}

}  // namespace kwtest

#endif  // !_WIN32
