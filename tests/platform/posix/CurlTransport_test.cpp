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
#include "tests/support/FreshKey.h"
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

// A body that waits for its bytes hears of it about once a second, and can
// stop there: the host's Cancel works while a server sends nothing.
class WaitingSink : public testing_support::StringSink {
 public:
  explicit WaitingSink(int stopAt) : stopAt_(stopAt) {}
  void Waiting() override {
    if (++waits == stopAt_) throw Error(ErrorKind::Cancelled, u"stopped while waiting");
  }
  int waits = 0;

 private:
  int stopAt_;
};

TEST(CurlTransport, ABodyThatWaitsHearsOfItAndCanStop) {
  const auto server = testing_support::TestServerUrls::FromEnvironment();
  ASSERT_TRUE(server.Complete()) << "run through tests/posix/run-native-test.sh, which starts the test server";
  const auto transport = NewCurlTransport();
  // 20000 bytes, then nothing for 30 s: the fourth beat stops it.
  const std::string url = server.http + "/fault/100000?key=" + testing_support::FreshKey("waiting") +
                          "&cut=20000&how=stall&stall=30000";
  WaitingSink sink(4);
  const Error error = [&] {
    try {
      transport->Exchange(HttpMethod::Get, url, [&sink](const HttpHead&) { return &sink; });
    } catch (const Error& e) {
      return e;
    }
    return Error(u"no error");
  }();
  EXPECT_EQ(error.Message(), u"stopped while waiting");
  EXPECT_EQ(sink.waits, 4);
  EXPECT_EQ(sink.text.size(), 20000u);
}

}  // namespace
}  // namespace velmora
