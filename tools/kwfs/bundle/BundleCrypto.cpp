// BundleCrypto.cpp: Ed25519 through libcrypto's EVP interface.
#include "bundle/BundleCrypto.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "media/Sha256.h"

namespace kwfs::bundle {
namespace {

// The library's own reason for the last failure, or `fallback`.
std::string SslReason(const char* fallback) {
  // Takes the oldest error in the queue, usually the root cause, and drops the others, so that a
  // later failure does not report a reason left over from this one.
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (!e) return fallback;
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

// The deleters let unique_ptr release libcrypto's objects on each early return of the functions
// below.
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// Gives the public half as PEM and its fingerprint. The hash is over the DER bytes, so the line
// breaks or comments of a PEM file do not change it. Signing and verifying both come through here,
// which makes their fingerprints comparable.
bool PublicOf(EVP_PKEY* key, std::string& pem, std::string& fingerprint) {
  // A null pointer makes i2d_PUBKEY allocate the buffer itself; it must go back through
  // OPENSSL_free.
  unsigned char* der = nullptr;
  int n = i2d_PUBKEY(key, &der);
  if (n <= 0) return false;
  fingerprint = Sha256Hex(std::string((const char*)der, (size_t)n));
  OPENSSL_free(der);
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PUBKEY(bio.get(), key) != 1) return false;
  char* p = nullptr;
  // The pointer leads into the BIO's own memory, so the text is copied out before the BIO is freed
  // at return.
  long len = BIO_get_mem_data(bio.get(), &p);
  pem.assign(p, (size_t)len);
  return true;
}

// Reads a whole key file into `out`. Files above 1048576 bytes (1 << 20) are refused by their size
// before any of them is read.
bool ReadFileText(const std::string& path, std::string& out, std::string& why) {
  // Regular files only: a FIFO or a device under the key's name is refused
  // before anything waits on it.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (1 << 20)) {
    why = "cannot read " + path + ": " +
          (fd < 0                 ? strerror(errno)
           : !S_ISREG(st.st_mode) ? "not a regular file"
                                  : "too large for a key");
    if (fd >= 0) close(fd);
    return false;
  }
  out.clear();
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    // A read interrupted by a signal is tried again and does not end the text early.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, (size_t)n);
  }
  // The stack buffer has held key bytes. OPENSSL_cleanse is used because a plain memset of a
  // buffer no longer read may be optimised away.
  OPENSSL_cleanse(buf, sizeof buf);
  close(fd);
  return true;
}

}  // namespace

bool SignEd25519(const std::string& key_path, const std::string& data, std::string& signature, std::string& public_pem,
                 std::string& fingerprint, std::string& why) {
  std::string text;
  if (!ReadFileText(key_path, text, why)) return false;
  // The BIO reads from `text` in place and makes no copy, so the text can be wiped only after the
  // PEM has been parsed.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text.data(), (int)text.size()));
  Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  // The key's text is not kept beyond this point.
  OPENSSL_cleanse(text.data(), text.size());
  if (!key) {
    why = key_path + " holds no private key that can be read (" + SslReason("no PEM private key") + ")";
    return false;
  }
  // PEM can hold keys of other kinds, such as RSA or EC, and these parse without error, so the
  // kind is checked separately.
  if (EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
    why = key_path + " is not an Ed25519 key";
    return false;
  }
  std::unique_ptr<EVP_MD_CTX, MdFree> md(EVP_MD_CTX_new());
  size_t n = 0;
  // Ed25519 hashes internally, so no digest is named, and it signs in one call over the whole
  // data. This first call has no output buffer and only asks for the signature's size.
  if (!md || EVP_DigestSignInit(md.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(md.get(), nullptr, &n, (const unsigned char*)data.data(), data.size()) != 1) {
    why = "cannot sign: " + SslReason("signing failed");
    return false;
  }
  signature.resize(n);
  if (EVP_DigestSign(md.get(), (unsigned char*)signature.data(), &n, (const unsigned char*)data.data(), data.size()) !=
      1) {
    why = "cannot sign: " + SslReason("signing failed");
    return false;
  }
  // The second call sets n to the length really written, and the string is cut to it.
  signature.resize(n);
  // Derived from the key that has just signed, so the public half and the fingerprint belong to
  // this signature.
  if (!PublicOf(key.get(), public_pem, fingerprint)) {
    why = "cannot write the public key: " + SslReason("no public key");
    return false;
  }
  return true;
}

// The return value tells whether a check could be made, `good` how it came out: a wrong signature
// gives true with `good` false. The fingerprint is set before the check, so it is filled in for a
// bad signature too.
bool VerifyEd25519(const std::string& key_path, const std::string& public_pem, const std::string& data,
                   const std::string& signature, bool& good, std::string& fingerprint, std::string& why) {
  good = false;
  // Text that is given wins, and key_path is read only when it is empty. The messages below name
  // the key's source by the same test.
  std::string text = public_pem;
  if (text.empty() && !ReadFileText(key_path, text, why)) return false;
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text.data(), (int)text.size()));
  Key key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) {
    why = (public_pem.empty() ? key_path : std::string("the manifest's key")) + " holds no public key (" +
          SslReason("no PEM public key") + ")";
    return false;
  }
  if (EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
    why = (public_pem.empty() ? key_path : std::string("the manifest's key")) + " is not an Ed25519 key";
    return false;
  }
  std::string pem;
  // The PEM made here is dropped; only the fingerprint is wanted.
  if (!PublicOf(key.get(), pem, fingerprint)) {
    why = "cannot read the public key: " + SslReason("no public key");
    return false;
  }
  std::unique_ptr<EVP_MD_CTX, MdFree> md(EVP_MD_CTX_new());
  if (!md || EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    why = "cannot verify: " + SslReason("verification failed");
    return false;
  }
  // Only 1 means a match. Both 0 and a negative result, as for a malformed signature, count as not
  // good.
  good = EVP_DigestVerify(md.get(), (const unsigned char*)signature.data(), signature.size(),
                          (const unsigned char*)data.data(), data.size()) == 1;
  // A failed check can leave entries in the error queue; they are cleared so that no later
  // SslReason picks them up.
  ERR_clear_error();
  return true;
}

}  // namespace kwfs::bundle
