// The Windows platform tests run the HttpTransport contract against WinHTTP.
#include <windows.h>
#include <winhttp.h>

#include "platform/windows/WinHandles.h"
#include "platform/windows/WinHttpTransport.h"
#include "tests/contract/TransportUnderTest.h"

namespace velmora::testing_support {

std::unique_ptr<HttpTransport> NewTransportUnderTest() { return NewWinHttpTransport(); }

// Windows 10 1607 and later take HTTP/2; Wine's WinHTTP refuses the option.
bool TransportSpeaksHttp2() {
  const InternetHandle session(WinHttpOpen(L"velmora-test", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                           WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return false;
  DWORD protocols = WINHTTP_PROTOCOL_FLAG_HTTP2;
  return WinHttpSetOption(session.Get(), WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, &protocols, sizeof protocols) != FALSE;
}


bool TransportTellsWaiting() { return false; }

}  // namespace velmora::testing_support
