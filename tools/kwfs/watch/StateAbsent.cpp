// StateAbsent.cpp: the build without SQLite (Windows) keeps no state; the
// run reads everything, as a run without --state.
#include "watch/State.h"

namespace kwfs {

std::unique_ptr<ScanState> OpenState(const std::string& path, const std::vector<std::string>&, const std::string&,
                                     std::vector<std::string>& warnings) {
  warnings.push_back("this build keeps no state: " + path + " is not used, every folder is read");
  return nullptr;
}

}  // namespace kwfs
