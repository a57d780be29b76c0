// The stream file name builders over arbitrary URL and parameter texts. The
// input is the URL, a line feed, then the parameter text. Names never carry
// an extension longer than the bound nor a password of the URL, and renewing
// a name in place works.
#include <zeravure/zeravure.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

const char* TextOf(const CKWString& s) { return s.GetString() ? s.GetString() : ""; }

// A successful generated name ends in "." and at most 15 extension characters.
void CheckExtension(int rc, const CKWString& out, const std::string& params) {
  if (rc != 0 || params.find("&filename=") != std::string::npos) return;
  const char* dot = std::strrchr(TextOf(out), '.');
  Check(dot != nullptr && std::strlen(dot + 1) <= static_cast<size_t>(kKWFSMaxExtension));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\n');
  const std::string url = input.substr(0, split);
  const std::string params = split == std::string::npos ? std::string() : input.substr(split + 1);

  const PKTIME t = KWMakePKTime(2020, 3, 5, 14, 7, 9);
  CKWTime start(&t, 123), end(&t, 456);
  end += 600;
  CKWString out;
  uint32_t size_out = 0, time_out = 0;
  int rc = KWFSFileNameBuildLive(url.c_str(), params.c_str(), &start, &end, &out, &size_out, &time_out);
  Check(rc == 0 || rc == KWFS_ERR_PARAM);
  CheckExtension(rc, out, params);
  rc = KWFSFileNameBuildLive(url.c_str(), params.c_str(), nullptr, nullptr, &out, nullptr, nullptr);
  Check(rc == 0 || rc == KWFS_ERR_PARAM);

  CKWFileDesc desc;
  desc.SetUri(url.c_str());
  desc.SetTimeS(&start);
  desc.SetTimeE(&end);
  rc = KWFSFileNameBuildFile(&desc, params.c_str(), nullptr, nullptr, &out);
  Check(rc == 0 || rc == KWFS_ERR_PARAM);
  rc = KWFSFileNameBuildFile(&desc, params.c_str(), nullptr, &end, &out);
  Check(rc == 0 || rc == KWFS_ERR_PARAM);

  // A password in the URL's user information never reaches a name.
  if (input.find("PWMARK") == std::string::npos) {
    const std::string with_user = "rtsp://user:PWMARK@" + url;
    rc = KWFSFileNameBuildLive(with_user.c_str(), params.c_str(), &start, &end, &out, nullptr, nullptr);
    Check(std::strstr(TextOf(out), "PWMARK") == nullptr);
    desc.SetUri(with_user.c_str());
    rc = KWFSFileNameBuildFile(&desc, params.c_str(), nullptr, nullptr, &out);
    Check(std::strstr(TextOf(out), "PWMARK") == nullptr);
  }

  // Outputs that hold the inputs.
  CKWString in_place(params.c_str());
  KWFSFileNameBuildLive(url.c_str(), in_place.GetString(), nullptr, nullptr, &in_place, nullptr, nullptr);
  CKWString name(input.c_str());
  Check(KWFSFileNameUpdate(name.GetString(), &name) == 0);
  return 0;
}
