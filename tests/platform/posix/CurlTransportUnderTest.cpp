// The native test binary runs the HttpTransport contract against libcurl.
// The transport trusts the test server's authority by its file, which the
// runner names (VELMORA_TEST_CA_CERT): every run reaches the TLS listeners,
// as root or not, and the machine's trust store is left alone.
#include <cstdlib>

#include "platform/posix/CurlTransport.h"
#include "tests/contract/TransportUnderTest.h"

namespace velmora::testing_support {
namespace {

std::string TestAuthorityFile() {
  const char* file = std::getenv("VELMORA_TEST_CA_CERT");
  return file != nullptr ? std::string(file) : std::string();
}

}  // namespace

std::unique_ptr<HttpTransport> NewTransportUnderTest() {
  const std::string authority = TestAuthorityFile();
  return authority.empty() ? NewCurlTransport() : NewCurlTransport(authority);
}

bool TransportTrustsTestAuthority(std::string& whyNot) {
  if (!TestAuthorityFile().empty()) return true;
  whyNot = "VELMORA_TEST_CA_CERT names no test authority (run through tests/posix/run-native-test.sh)";
  return false;
}

// Debian's libcurl is built with nghttp2.
bool TransportSpeaksHttp2() { return true; }

}  // namespace velmora::testing_support
