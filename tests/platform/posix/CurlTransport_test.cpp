// What only the libcurl transport does, beside the HttpTransport contract
// (tests/contract/HttpTransport_test.cpp) that every platform's transport
// passes: its failures read "The request for "<URL>" failed: " and then
// libcurl's own words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/Error.h"
#include "platform/posix/CurlTransport.h"
#include "tests/contract/TransportUnderTest.h"
#include "tests/support/ErrorText.h"
#include "tests/support/RecordingSink.h"

namespace velmora {
namespace {

using testing_support::ErrorOf;
using testing_support::StringSink;

TEST(CurlTransport, FailuresCarryLibcurlsWords) {
  const auto server = testing_support::TestServerUrls::FromEnvironment();
  ASSERT_TRUE(server.Complete()) << "run through tests/posix/run-native-test.sh, which starts the test server";
  struct Case {
    std::string url;
    Text words;
  };
  for (const Case& c : std::vector<Case>{{"http://127.0.0.1:1/page", u"Couldn't connect to server"},
                                         {server.http + "/cut/100000/40000", u"Transferred a partial file"},
                                         {server.untrusted + "/page", u"certificate"}}) {
    SCOPED_TRACE(c.url);
    auto transport = NewCurlTransport();
    StringSink sink;
    const Text message =
        ErrorOf([&] { transport->Exchange(HttpMethod::Get, c.url, [&sink](const HttpHead&) { return &sink; }); });
    EXPECT_TRUE(StartsWith(message, u"The request for \"" + FromUtf8(c.url) + u"\" failed: ")) << ToUtf8(message);
    EXPECT_TRUE(Contains(message, c.words)) << ToUtf8(message);
  }
}

}  // namespace
}  // namespace velmora
