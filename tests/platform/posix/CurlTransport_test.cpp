// What only the libcurl transport does, beside the HttpTransport contract
// (tests/contract/HttpTransport_test.cpp) that every platform's transport
// passes: its failures go on in libcurl's own words.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "frame/Error.h"
#include "platform/posix/CurlTransport.h"
#include "tests/contract/TransportUnderTest.h"
#include "tests/support/ErrorText.h"
#include "tests/support/RecordingSink.h"

namespace velmora {
namespace {

TEST(CurlTransport, FailuresGoOnInLibcurlsWords) {
  const auto server = testing_support::TestServerUrls::FromEnvironment();
  ASSERT_TRUE(server.Complete()) << "run through tests/posix/run-native-test.sh, which starts the test server";
  for (const auto& [url, words] : std::vector<std::pair<std::string, Text>>{
           {"http://127.0.0.1:1/page", u"failed: Couldn't connect to server"},
           {server.http + "/cut/100000/40000", u"failed: Transferred a partial file"},
           {server.untrusted + "/page", u"certificate"}}) {
    SCOPED_TRACE(url);
    const auto transport = NewCurlTransport();
    testing_support::StringSink sink;
    const Text message = testing_support::ErrorOf(
        [&] { transport->Exchange(HttpMethod::Get, url, [&sink](const HttpHead&) { return &sink; }); });
    EXPECT_TRUE(Contains(message, words)) << ToUtf8(message);
  }
}

}  // namespace
}  // namespace velmora
