// BundleCrypto.h
//
// What the bundle and its verification need of OpenSSL's libcrypto beside
// SHA-256 (media/Sha256.h): Ed25519 signatures of SHA256SUMS through
// the EVP interface. A private key is read, used and freed; it is never
// copied, printed or written anywhere.
#pragma once

#include <cstdint>
#include <string>

namespace kwfs::bundle {

// Signs `data` with the Ed25519 private key in the PEM file `key_path`.
// Gives the signature, the public half as PEM and its fingerprint (the
// SHA-256 of the public key's DER form, hex). False with the reason.
bool SignEd25519(const std::string& key_path, const std::string& data, std::string& signature, std::string& public_pem,
                 std::string& fingerprint, std::string& why);

// The public key in the PEM text `public_pem`, or the key file
// `key_path` when the text is empty: its fingerprint, and whether
// `signature` signs `data` by it. False (with the reason) when the key
// cannot be read or is no Ed25519 key; `good` tells the signature's worth.
bool VerifyEd25519(const std::string& key_path, const std::string& public_pem, const std::string& data,
                   const std::string& signature, bool& good, std::string& fingerprint, std::string& why);

}  // namespace kwfs::bundle
