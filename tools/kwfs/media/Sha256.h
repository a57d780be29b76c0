// Sha256.h
//
// SHA-256 of a file, as lowercase hex, through OpenSSL's libcrypto: the
// manifests of exports name every file they used and wrote by it, so that
// whoever receives the footage can check it.
#pragma once

#include <string>

namespace kwfs {

// The digest of the whole file; empty when it cannot be read.
std::string Sha256File(const std::string& path);

}  // namespace kwfs
