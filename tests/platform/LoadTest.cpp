// Loading the library: on Windows it starts the socket layer, so a program
// that links it can use sockets without starting them itself.
#if defined(_WIN32)
#include <winsock2.h>  // before the library's headers, which then use its RECT
#endif

#include <gtest/gtest.h>

#include <zeravure/zeravure.h>

#if defined(_WIN32)

TEST(Load, SocketLayerIsStartedByTheLibrary) {
  // Referencing an export keeps zeravure.dll among the program's imports.
  EXPECT_EQ(KWSATACreate(nullptr, nullptr), KWFS_ERR_UNSUPPORT);
  char host[256] = {};
  EXPECT_EQ(gethostname(host, sizeof(host)), 0) << "WSA error " << WSAGetLastError();
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  EXPECT_NE(s, INVALID_SOCKET) << "WSA error " << WSAGetLastError();
  if (s != INVALID_SOCKET) closesocket(s);
}
#endif

TEST(Load, NothingElseRunsAtLoad) {
  // The library prints nothing and keeps no state before its first call.
  testing::internal::CaptureStdout();
  CKWString out;
  uint32_t type = 0;
  EXPECT_EQ(KWFSDiskNameParse("kwfs", "/disk=NET", &out, &type), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
