// The ceiling of downloads on this platform: a bare WinHTTP GET that reads
// the body in large blocks and writes it to a file, with nothing else
// around it. Usage: winhttp-read-loop URL FILE. Prints bytes and seconds.
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct InternetCloser {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

struct FileCloser {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using File = std::unique_ptr<void, FileCloser>;

int Fail(const char* what) {
  std::fprintf(stderr, "%s failed: %lu\n", what, GetLastError());
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: winhttp-read-loop URL FILE\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  wchar_t host[256], path[2048];
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 2048;
  if (!WinHttpCrackUrl(argv[1], 0, 0, &parts)) return Fail("WinHttpCrackUrl");

  Internet session(WinHttpOpen(L"winhttp-read-loop", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return Fail("WinHttpOpen");
  Internet connection(WinHttpConnect(session.get(), host, parts.nPort, 0));
  if (!connection) return Fail("WinHttpConnect");
  const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  Internet request(WinHttpOpenRequest(connection.get(), L"GET", path, nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, secure));
  if (!request) return Fail("WinHttpOpenRequest");
  if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                          WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    return Fail("request");
  }
  File file(CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    file.release();
    return Fail("CreateFileW");
  }
  std::vector<char> block(1 << 20);
  unsigned long long total = 0;
  for (;;) {
    DWORD got = 0;
    if (!WinHttpReadData(request.get(), block.data(), static_cast<DWORD>(block.size()), &got)) {
      return Fail("WinHttpReadData");
    }
    if (got == 0) break;
    DWORD written = 0;
    if (!WriteFile(file.get(), block.data(), got, &written, nullptr)) return Fail("WriteFile");
    total += got;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("bytes=%llu seconds=%.3f\n", total, seconds);
  return 0;
}
