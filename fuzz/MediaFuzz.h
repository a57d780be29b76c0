// What the media side's fuzz targets share: the media libraries' log goes
// through ours, and no single allocation a file asks for may take more than
// the check allows itself; a broken property stops the run.
#pragma once

#include <cstdlib>

extern "C" {
#include <libavutil/mem.h>
}

#include "media/MediaLog.h"

namespace kwfs::fuzz {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

inline int SetUpMedia() {
  media::InstallMediaLog();
  av_max_alloc(256u << 20);
  return 0;
}

}  // namespace kwfs::fuzz
