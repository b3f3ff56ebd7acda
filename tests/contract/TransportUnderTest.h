// What the HttpTransport contract suite (HttpTransport_test.cpp) runs
// against: each platform's test binary links one NewTransportUnderTest, and
// the runners (tests/posix/run-native-test.sh, tests/wine/run-wine-test.sh)
// start the local test server and export its ports.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "frame/HttpTransport.h"

namespace velmora::testing_support {

// A new transport of the platform under test: its own session, cookies and
// connections.
std::unique_ptr<HttpTransport> NewTransportUnderTest();

// Whether that transport trusts the test server's authority, so that its
// TLS listeners (HTTPS and HTTP/2) can be reached; the reason when not.
bool TransportTrustsTestAuthority(std::string& whyNot);

// Whether that transport speaks HTTP/2 to a server that offers it by ALPN
// (where it does not, it answers over HTTP/1.1 all the same).
bool TransportSpeaksHttp2();

// The base URLs of the local test server (tests/server/testserver.py), or
// empty ones when its ports are not in the environment. The HTTPS ports are
// addressed as "localhost", the name their certificates carry.
struct TestServerUrls {
  std::string http, https, untrusted;

  bool Complete() const { return !http.empty() && !https.empty() && !untrusted.empty(); }

  static TestServerUrls FromEnvironment() {
    return {Base("http://127.0.0.1:", "VELMORA_TEST_HTTP_PORT"), Base("https://localhost:", "VELMORA_TEST_HTTPS_PORT"),
            Base("https://localhost:", "VELMORA_TEST_HTTPS_UNTRUSTED_PORT")};
  }

 private:
  static std::string Base(const char* prefix, const char* portVariable) {
    const char* port = std::getenv(portVariable);
    return port != nullptr && *port != '\0' ? prefix + std::string(port) : std::string();
  }
};

}  // namespace velmora::testing_support
