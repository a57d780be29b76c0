// The kwfs URI readers over arbitrary URL texts: CKWFileDesc::GetCUID and
// GetKWFSFileID never read out of bounds, append only on success, leave the
// record alone on failure, and read back what GetKWFSUri builds.
#include <zeravure/zeravure.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void RoundTrip(const tag_KWFILEAVID& id, const char* cuid) {
  tag_KWFILEAVINFO info{};
  info.id = id;
  CKWString::Copy(info.CUID, cuid, sizeof info.CUID);
  CKWFileDesc desc;
  desc.Setup(&info);
  CKWString uri;
  desc.GetKWFSUri(uri, nullptr);
  CKWUrl url(uri.GetString());
  tag_KWFILEAVID back{};
  CKWString cuid_back;
  Check(CKWFileDesc::GetKWFSFileID(url, back) == 0);
  Check(std::memcmp(&back, &id, sizeof id) == 0);
  Check(CKWFileDesc::GetCUID(url, cuid_back) == 0);
  // A CUID holding "&file-id=" reads back cut there; any other reads whole.
  if (std::strstr(desc.GetCUID(), "&file-id=") == nullptr) {
    Check(std::strcmp(cuid_back.GetString() ? cuid_back.GetString() : "", desc.GetCUID()) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CKWUrl url(text.c_str());

  CKWString cuid("x");
  const int cuid_rc = CKWFileDesc::GetCUID(url, cuid);
  Check(cuid_rc == 0 || cuid_rc == KWFS_ERR_PARAM);
  Check(std::strncmp(cuid.GetString(), "x", 1) == 0);
  if (cuid_rc != 0) Check(cuid.GetLength() == 1);

  tag_KWFILEAVID id;
  std::memset(&id, 0xa5, sizeof id);
  tag_KWFILEAVID before = id;
  const int id_rc = CKWFileDesc::GetKWFSFileID(url, id);
  Check(id_rc == 0 || id_rc == KWFS_ERR_PARAM);
  if (id_rc != 0) Check(std::memcmp(&id, &before, sizeof id) == 0);

  if (id_rc == 0 && cuid_rc == 0) RoundTrip(id, cuid.GetString() + 1);

  // The same text as a descriptor's URI and as a base.
  CKWFileDesc desc;
  desc.SetUri(text.c_str());
  tag_KWFILEAVINFO info{};
  desc.Setup(&info, desc.GetUri());
  CKWString out;
  desc.GetKWFSUri(out, text.c_str());
  return 0;
}
