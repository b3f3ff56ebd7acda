// The Windows platform tests run the HttpTransport contract against WinHTTP.
#include "platform/windows/WinHttpTransport.h"
#include "tests/contract/TransportUnderTest.h"

namespace velmora::testing_support {

std::unique_ptr<HttpTransport> NewTransportUnderTest() { return NewWinHttpTransport(); }

}  // namespace velmora::testing_support
