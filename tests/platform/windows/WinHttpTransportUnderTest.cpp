// The Windows platform tests run the HttpTransport contract against WinHTTP.
#include <windows.h>
#include <winhttp.h>

#include <cstdlib>
#include <string>

#include "platform/windows/WinHandles.h"
#include "platform/windows/WinHttpTransport.h"
#include "tests/contract/TransportUnderTest.h"

namespace velmora::testing_support {

std::unique_ptr<HttpTransport> NewTransportUnderTest() { return NewWinHttpTransport(); }

// WinHTTP trusts the system's authorities only: under Wine those of the
// machine's bundle, which the runner extends with the test authority in a
// private namespace (tests/server/test-server-lib.sh).
bool TransportTrustsTestAuthority(std::string& whyNot) {
  if (std::getenv("VELMORA_TEST_CA_TRUSTED") != nullptr) return true;
  whyNot = "the test authority is not in the system bundle of this run";
  return false;
}

// Windows 10 1607 and later take HTTP/2; Wine's WinHTTP refuses the option.
bool TransportSpeaksHttp2() {
  const InternetHandle session(WinHttpOpen(L"velmora-test", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                           WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return false;
  DWORD protocols = WINHTTP_PROTOCOL_FLAG_HTTP2;
  return WinHttpSetOption(session.Get(), WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, &protocols, sizeof protocols) != FALSE;
}

}  // namespace velmora::testing_support
