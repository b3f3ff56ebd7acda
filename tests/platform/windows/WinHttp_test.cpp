// What only the WinHTTP transport does, beside the HttpTransport contract
// (tests/contract/HttpTransport_test.cpp) that every platform's transport
// passes: its failures end in WinHTTP's words and error code, which is what
// support pages are searched by.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/Error.h"
#include "platform/windows/WinHttpTransport.h"
#include "tests/contract/TransportUnderTest.h"
#include "tests/support/ErrorText.h"
#include "tests/support/RecordingSink.h"

namespace velmora {
namespace {

using testing_support::ErrorOf;
using testing_support::StringSink;

TEST(WinHttpTransport, FailuresCarryWinHttpsWordsAndCode) {
  const auto server = testing_support::TestServerUrls::FromEnvironment();
  ASSERT_TRUE(server.Complete()) << "run through tests/wine/run-wine-test.sh, which starts the test server";
  struct Case {
    std::string url;
    Text words;
  };
  for (const Case& c : std::vector<Case>{{"http://127.0.0.1:1/page", u"could not be established (12029)."}}) {
    SCOPED_TRACE(c.url);
    auto transport = NewWinHttpTransport();
    StringSink sink;
    const Text message =
        ErrorOf([&] { transport->Exchange(HttpMethod::Get, c.url, [&sink](const HttpHead&) { return &sink; }); });
    EXPECT_TRUE(StartsWith(message, u"The request for \"" + FromUtf8(c.url) + u"\" failed: ")) << ToUtf8(message);
    EXPECT_TRUE(EndsWith(message, c.words)) << ToUtf8(message);
  }
}

}  // namespace
}  // namespace velmora
