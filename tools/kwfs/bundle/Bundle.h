// Bundle.h
//
// `kwfs bundle` and `kwfs verify`: an evidential hand-over of a time window
// from several cameras, as one folder that proves itself.
//
//   DIR/originals/diskN/...   every recording and picture of the selected
//                             streams that reaches into the window, byte for
//                             byte, under its tree-relative path, with its
//                             modification time
//   DIR/playable/             per stream, the window as playable MP4 parts
//   DIR/recovered/            (with `recover`) the window's no-index files
//                             rebuilt; their footage goes into playable/ too
//   DIR/manifest.json         schema "kwfs-bundle/1": who, when, how, and for
//                             every file its size, SHA-256 and what it was
//                             made from
//   DIR/SHA256SUMS            every other file, as `sha256sum -c` reads it
//   DIR/SHA256SUMS.sig        (with a key) its Ed25519 signature
//   DIR/index.html            an offline viewer: the timeline, a player per
//                             stream, how to verify
//
// Writing:
//
//   BundleOptions o;          // roots, channels, streams, window, out, ...
//   BundleResult r;
//   int status = WriteBundle(o, r, [](const BundleProgress& p) { ... });
//   if (status == kExitFailed) fail(r.error);   // neither DIR nor DIR.part is left
//
// The bundle is written into DIR.part/ and renamed to DIR when complete; a
// failure, a full disk or an interrupt (fs/Interrupt.h) removes DIR.part and
// says why in `r.error`. Each original is read once: the same read is
// hashed and copied, and the copy is read back and hashed again.
//
// Checking:
//
//   VerifyResult v;
//   int status = VerifyBundle("DIR", "pub.pem", v);  // kExitOk or kExitFindings
//   for (const VerifyFinding& f : v.findings) print(f.kind, f.path, f.detail);
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/ExitStatus.h"
#include "cli/NumberSet.h"
#include "time/Zone.h"

namespace kwfs {

struct BundleOptions {
  std::vector<std::string> roots;  // disk N is roots[N-1]
  NumberSet channels;              // as in the names (C01 is 1); must not be empty
  NumberSet streams;               // every stream when All()
  // When not empty, only these (channel, stream) pairs of the two sets (a
  // page's choice of single streams).
  std::vector<std::pair<int, int>> pairs;
  Ms from = 0, to = 0;  // the window, [from, to)
  Zone zone;            // of the times shown
  Ms min_gap = 2000;    // a longer stretch without footage is a gap
  std::string out;      // DIR; must not exist, nor DIR.part
  std::string case_id, operator_name, note;
  bool recover = false;              // rebuild the window's no-index files
  std::string sign_key;              // an Ed25519 private key (PEM) to sign SHA256SUMS with
  std::vector<std::string> command;  // the command line, recorded in the manifest
};

// How far the bundle is: bytes copied (originals) and written (everything
// the bundle holds, the copies included), against an estimate that grows
// when the derived files are known.
struct BundleProgress {
  const char* stage = "";  // "originals", "recovered", "playable", "viewer", "checking"
  uint64_t done = 0, total = 0;
};
using BundleProgressFn = std::function<void(const BundleProgress&)>;

struct BundleResult {
  std::string dir;  // the finished folder (DIR)
  size_t originals = 0, playable = 0, recovered = 0;
  uint64_t bytes = 0;              // in the bundle, all files
  std::string fingerprint;         // of the signing key's public half, when signed
  std::vector<std::string> notes;  // for people: streams without footage, files left out
  std::string error;               // why it failed, when it did
};

// Writes the bundle. kExitOk; kExitFindings when the bundle was written but
// the window has no playable footage on some stream or originals are
// damaged; kExitFailed when it could not be written (`r.error`), nothing left.
// Throws nothing for bad input: option values are checked by the caller.
int WriteBundle(const BundleOptions& o, BundleResult& r, const BundleProgressFn& progress = {});

struct VerifyFinding {
  std::string kind;    // "missing", "extra", "changed", "size", "manifest", "signature"
  std::string path;    // relative to the bundle; empty for the bundle as a whole
  std::string detail;  // for people
};

struct VerifyResult {
  size_t files = 0;  // files checked
  bool signed_bundle = false;
  bool signature_ok = false;  // checked and good
  std::string fingerprint;    // of the key that verified it
  std::vector<VerifyFinding> findings;
};

// Re-hashes every file of the bundle at `dir` and checks SHA256SUMS, the
// manifest against the files, and the signature (with `public_key`, a PEM
// file, or the key's fingerprint the manifest names when empty: a signature
// then checks the bundle's own consistency only). kExitOk when all holds,
// kExitFindings otherwise, kExitFailed when `dir` is no bundle at all.
int VerifyBundle(const std::string& dir, const std::string& public_key, VerifyResult& v);

// The verification as text for people and as JSON (schema "kwfs-verify/1").
std::string VerifyText(const std::string& dir, const VerifyResult& v);
std::string VerifyJson(const std::string& dir, const VerifyResult& v);

}  // namespace kwfs
