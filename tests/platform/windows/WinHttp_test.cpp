// What only the WinHTTP transport does, beside the HttpTransport contract
// (tests/contract/HttpTransport_test.cpp) that every platform's transport
// passes: its failures end in WinHTTP's words and error code, which is what
// support pages are searched by.
#include <gtest/gtest.h>

#include "frame/Error.h"
#include "platform/windows/WinHttpTransport.h"
#include "tests/support/ErrorText.h"

namespace velmora {
namespace {

TEST(WinHttpTransport, FailuresEndInWinHttpsWordsAndCode) {
  const auto transport = NewWinHttpTransport();
  const Text message =
      testing_support::ErrorOf([&] { transport->Exchange(HttpMethod::Get, "http://127.0.0.1:1/page", nullptr); });
  EXPECT_TRUE(EndsWith(message, u"could not be established (12029).")) << ToUtf8(message);
}

}  // namespace
}  // namespace velmora
