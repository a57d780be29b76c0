// ExitStatus.h
//
// What every kwfs command's exit status means. A script tells "the tool
// could not do its work" from "the tool did it and the tree is not what it
// should be" by these four values, the same for every command:
//
//   0  everything asked was done and the tree is as it should be
//   1  a usage error: an unknown option, a bad value, a refused combination,
//      an output that may not be written; nothing was read or written
//   2  the work could not be done: a root or an input unreadable, an output
//      that cannot be written, an interrupt, a full disk, an internal fault
//   3  the work was done and the tree is not what it should be: damage
//      found, nothing playable in the window, footage left out, nothing to
//      recover, an expectation not met
#pragma once

namespace kwfs {

enum ExitStatus : int {
  kExitOk = 0,
  kExitUsage = 1,
  kExitFailed = 2,
  kExitFindings = 3,
};

}  // namespace kwfs
