// What only the libcurl transport does, beside the HttpTransport contract
// (tests/contract/HttpTransport_test.cpp) that every platform's transport
// passes: its failures go on in libcurl's own words, and a listing's size
// batch shares one connection where the server speaks HTTP/2.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "browser/http/HttpClient.h"
#include "frame/Error.h"
#include "platform/posix/CurlTransport.h"
#include "tests/contract/TransportUnderTest.h"
#include "tests/support/CaseNames.h"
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

// The connections the test server has logged for one listener so far, by
// the protocol each chose ("CONNECT <listener> <n> <protocol>" lines).
std::vector<std::string> ConnectionsOf(const std::string& listener) {
  const char* path = std::getenv("VELMORA_TEST_CONNECTION_LOG");
  std::vector<std::string> protocols;
  if (path == nullptr) return protocols;
  std::ifstream log(path);
  for (std::string line; std::getline(log, line);) {
    std::istringstream words(line);
    std::string verb, name, number, protocol;
    words >> verb >> name >> number >> protocol;
    if (verb == "CONNECT" && name == listener) protocols.push_back(protocol);
  }
  return protocols;
}

struct BatchConnectionCase {
  const char* name;
  const char* origin;
  const char* portVariable;
  const char* listener;
  size_t mostConnections;
  const char* protocol;
};
void PrintTo(const BatchConnectionCase& c, std::ostream* out) { *out << c.name; }

// 60 size queries, 8 in flight by the listing's rule: one connection over
// HTTP/2, which carries them all side by side; at most 8 over HTTP/1.1.
const BatchConnectionCase kBatchConnectionCases[] = {
    {"Http2OneConnection", "https://localhost:", "VELMORA_TEST_H2_PORT", "h2", 1, "h2"},
    {"Http1EightAtMost", "http://127.0.0.1:", "VELMORA_TEST_HTTP_PORT", "http", 8, "http/1.1"},
    {"TlsWithoutAlpnEightAtMost", "https://localhost:", "VELMORA_TEST_HTTPS_PORT", "https", 8, "http/1.1"},
};

class BatchConnections : public ::testing::TestWithParam<BatchConnectionCase> {};

TEST_P(BatchConnections, ASizeBatchOpensNoMoreConnectionsThanItsProtocolNeeds) {
  const BatchConnectionCase& c = GetParam();
  const char* port = std::getenv(c.portVariable);
  ASSERT_NE(port, nullptr) << "run through tests/posix/run-native-test.sh, which starts the test server";
  ASSERT_NE(std::getenv("VELMORA_TEST_CONNECTION_LOG"), nullptr);
  const char* authority = std::getenv("VELMORA_TEST_CA_CERT");
  ASSERT_NE(authority, nullptr) << "the runner names the test authority";
  const size_t before = ConnectionsOf(c.listener).size();
  std::vector<Text> urls;
  for (int i = 0; i < 60; ++i) urls.push_back(FromUtf8(c.origin + std::string(port) + "/length/" + std::to_string(i)));
  HttpClient client(NewCurlTransport(authority));
  const auto answers = client.HeadAll(urls, 8, std::chrono::steady_clock::now() + std::chrono::seconds(30));
  for (size_t i = 0; i < answers.size(); ++i) {
    ASSERT_TRUE(answers[i].has_value()) << i;
    EXPECT_EQ(answers[i]->contentLength, static_cast<int64_t>(i));
  }
  const std::vector<std::string> all = ConnectionsOf(c.listener);
  ASSERT_GE(all.size(), before + 1) << "the batch's connections are logged when they are set up";
  const std::vector<std::string> opened(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  EXPECT_LE(opened.size(), c.mostConnections);
  for (const std::string& protocol : opened) EXPECT_EQ(protocol, c.protocol);
}

INSTANTIATE_TEST_SUITE_P(Table, BatchConnections, ::testing::ValuesIn(kBatchConnectionCases), test::CaseName());

}  // namespace
}  // namespace velmora
