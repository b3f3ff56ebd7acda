// The native test binary runs the HttpTransport contract against libcurl.
#include "platform/posix/CurlTransport.h"
#include "tests/contract/TransportUnderTest.h"

namespace velmora::testing_support {

std::unique_ptr<HttpTransport> NewTransportUnderTest() { return NewCurlTransport(); }

// Debian's libcurl is built with nghttp2.
bool TransportSpeaksHttp2() { return true; }

// Its progress callback runs while nothing arrives.
bool TransportTellsWaiting() { return true; }

}  // namespace velmora::testing_support
