// The libcurl transport, alone and under the HTTP client, against the local
// test server (tests/server/testserver.py), whose ports come in environment
// variables set by tests/posix/run-native-test.sh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "browser/Gzip.h"
#include "browser/HttpClient.h"
#include "frame/Env.h"
#include "frame/Error.h"
#include "platform/posix/CurlTransport.h"
#include "tests/support/ErrorText.h"
#include "tests/support/RecordingSink.h"

namespace velmora {
namespace {

using testing_support::ErrorOf;

std::string PortOf(const char* variable) {
  const char* value = std::getenv(variable);
  return value ? value : "";
}

using testing_support::StringSink;

// Counts and checks the bytes of /bytes/<n> without keeping them.
class PatternSink : public BodySink {
 public:
  void Write(const char* data, size_t size) override {
    ++writes;
    for (size_t i = 0; i < size; ++i, ++offset) {
      const uint64_t k = offset % (1 << 20);
      if (static_cast<unsigned char>(data[i]) != static_cast<unsigned char>((k * 7 + (k >> 8)) & 0xFF)) ++wrong;
    }
  }
  uint64_t offset = 0;
  uint64_t wrong = 0;
  int writes = 0;
};

class ThrowingSink : public BodySink {
 public:
  void Write(const char*, size_t) override { throw Error(u"disk full"); }
};

class CurlTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string http = PortOf("VELMORA_TEST_HTTP_PORT");
    const std::string https = PortOf("VELMORA_TEST_HTTPS_PORT");
    const std::string untrusted = PortOf("VELMORA_TEST_HTTPS_UNTRUSTED_PORT");
    ASSERT_FALSE(http.empty() || https.empty() || untrusted.empty())
        << "run through tests/posix/run-native-test.sh, which starts the test server";
    http_ = "http://127.0.0.1:" + http;
    https_ = "https://localhost:" + https;
    untrusted_ = "https://localhost:" + untrusted;
  }

  // One exchange straight through the transport, body into `sink`.
  HttpHead Exchange(HttpMethod method, const std::string& url, BodySink* sink) {
    return transport_->Exchange(method, url, [sink](const HttpHead&) { return sink; });
  }
  std::string Body(const std::string& url) {
    StringSink sink;
    Exchange(HttpMethod::Get, url, &sink);
    return sink.text;
  }

  std::unique_ptr<HttpTransport> transport_ = NewCurlTransport();
  std::string http_, https_, untrusted_;
};

TEST_F(CurlTransportTest, PageHeadAndBody) {
  int heads = 0;
  StringSink sink;
  const HttpHead head = transport_->Exchange(HttpMethod::Get, http_ + "/page", [&](const HttpHead& h) {
    ++heads;
    EXPECT_EQ(sink.writes, 0) << "the head comes before the first body byte";
    EXPECT_EQ(h.status, 200);
    return &sink;
  });
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.reason, u"OK");
  EXPECT_EQ(head.contentLength, static_cast<int64_t>(sink.text.size()));
  EXPECT_NE(sink.text.find("velmora test page"), std::string::npos);
}

TEST_F(CurlTransportTest, StatusesAndReasonsAreAnswersNotErrors) {
  struct Case {
    std::string path;
    int status;
    const char16_t* reason;
    std::string body;
  };
  for (const Case& c : std::vector<Case>{{"/status/404", 404, u"Not Found", "status 404"},
                                         {"/status/500", 500, u"Internal Server Error", "status 500"},
                                         {"/status/204", 204, u"No Content", ""},
                                         {"/nothing-here", 404, u"Not Found", "not found"}}) {
    SCOPED_TRACE(c.path);
    StringSink sink;
    int heads = 0;
    const HttpHead head = transport_->Exchange(HttpMethod::Get, http_ + c.path, [&](const HttpHead&) {
      ++heads;
      return &sink;
    });
    EXPECT_EQ(heads, 1);
    EXPECT_EQ(head.status, c.status);
    EXPECT_EQ(head.reason, c.reason);
    EXPECT_EQ(sink.text, c.body);
    EXPECT_EQ(Exchange(HttpMethod::Head, http_ + c.path, nullptr).status, c.status);
  }
}

TEST_F(CurlTransportTest, RedirectsAreHandedBackNotFollowed) {
  const HttpHead head = Exchange(HttpMethod::Get, http_ + "/redirect/302/3", nullptr);
  EXPECT_EQ(head.status, 302);
  EXPECT_EQ(head.location, u"2");
  const HttpHead absolute = Exchange(HttpMethod::Head, http_ + "/redirect-abs/301/1", nullptr);
  EXPECT_EQ(absolute.status, 301);
  EXPECT_EQ(absolute.location, FromUtf8(http_ + "/redirect-abs/301/0"));
}

TEST_F(CurlTransportTest, ClientFollowsFiveRedirectsOfEveryCodeAndFailsOnTheSixth) {
  HttpClient client(NewCurlTransport());
  for (int code : {300, 301, 302, 303, 307, 308}) {
    for (const std::string& base : {http_ + "/redirect/", http_ + "/redirect-abs/", https_ + "/redirect-abs/"}) {
      for (int steps : {1, 5, 6}) {
        const Text url = FromUtf8(base + std::to_string(code) + "/" + std::to_string(steps));
        SCOPED_TRACE(ToUtf8(url));
        if (steps <= 5) {
          StringSink sink;
          EXPECT_EQ(client.Get(url, [&sink](const HttpHead&) { return &sink; }).status, 200);
          EXPECT_EQ(sink.text, "redirect chain done");
          EXPECT_EQ(client.Head(url).status, 200);
        } else {
          const Text message = ErrorOf([&] { client.Head(url); });
          EXPECT_TRUE(Contains(message, u"redirect")) << ToUtf8(message);
        }
      }
    }
  }
}

TEST_F(CurlTransportTest, BodiesArriveAsSentWithoutAcceptEncoding) {
  StringSink file;
  const HttpHead head = Exchange(HttpMethod::Get, http_ + "/gzip/file.bin", &file);
  EXPECT_EQ(head.contentEncoding, u"gzip");
  ASSERT_GE(file.text.size(), 2u);
  EXPECT_EQ(file.text.substr(0, 2), "\x1f\x8b");
  std::string expected;
  for (int i = 0; i < 16; ++i) {
    for (int b = 0; b < 256; ++b) expected += static_cast<char>(b);
  }
  EXPECT_EQ(Gunzip(file.text), expected);

  const std::string headers = Body(http_ + "/echo-headers");
  EXPECT_EQ(headers.find("Accept-Encoding"), std::string::npos) << headers;
  EXPECT_EQ(headers.find("Referer"), std::string::npos) << headers;
  EXPECT_NE(headers.find("User-Agent: velmora/"), std::string::npos) << headers;
}

TEST_F(CurlTransportTest, CookiesLiveInOneTransportsMemory) {
  Body(http_ + "/cookie/set?velmora=42");
  EXPECT_EQ(Body(http_ + "/cookie/echo"), "velmora=42");
  auto other = NewCurlTransport();
  StringSink sink;
  other->Exchange(HttpMethod::Get, http_ + "/cookie/echo", [&sink](const HttpHead&) { return &sink; });
  EXPECT_EQ(sink.text, "") << "cookies belong to one transport";
}

TEST_F(CurlTransportTest, HeadContentLengths) {
  struct Case {
    std::string path;
    int64_t length;
  };
  for (const Case& c : std::vector<Case>{{"/length/1234", 1234},
                                         {"/length/0", 0},
                                         {"/length/3221225472", 3221225472LL},
                                         {"/no-length", -1}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Exchange(HttpMethod::Head, http_ + c.path, nullptr).contentLength, c.length);
  }
}

TEST_F(CurlTransportTest, BodyCutShortIsAnErrorNamingTheUrl) {
  const std::string url = http_ + "/cut/100000/40000";
  StringSink sink;
  const Text message = ErrorOf([&] { Exchange(HttpMethod::Get, url, &sink); });
  EXPECT_TRUE(Contains(message, FromUtf8(url))) << ToUtf8(message);
  EXPECT_TRUE(Contains(message, u"Transferred a partial file")) << ToUtf8(message);
}

TEST_F(CurlTransportTest, LargeBodyIsStreamedInBlocks) {
  PatternSink sink;
  const HttpHead head = Exchange(HttpMethod::Get, http_ + "/bytes/50000001", &sink);
  EXPECT_EQ(head.contentLength, 50000001);
  EXPECT_EQ(sink.offset, 50000001u);
  EXPECT_EQ(sink.wrong, 0u);
  EXPECT_GT(sink.writes, 1);
}

TEST_F(CurlTransportTest, UnwantedBodiesAreDroppedWithoutAnError) {
  // Small (drained) and large (the transfer is stopped): both no error.
  for (const std::string path : {"/page", "/bytes/50000000", "/no-length"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Exchange(HttpMethod::Get, http_ + path, nullptr).status, 200);
  }
  EXPECT_NE(Body(http_ + "/page").find("velmora test page"), std::string::npos);
}

TEST_F(CurlTransportTest, ErrorsOfTheCallerComeBackUnchanged) {
  ThrowingSink sink;
  EXPECT_EQ(ErrorOf([&] { Exchange(HttpMethod::Get, http_ + "/bytes/1000000", &sink); }), u"disk full");
  EXPECT_THROW(transport_->Exchange(HttpMethod::Get, http_ + "/page",
                                    [](const HttpHead&) -> BodySink* { throw std::runtime_error("head"); }),
               std::runtime_error);
  // The transport is still good afterwards.
  EXPECT_NE(Body(http_ + "/page").find("velmora test page"), std::string::npos);
}

TEST_F(CurlTransportTest, CertificatesAreChecked) {
  const std::string url = untrusted_ + "/page";
  const Text message = ErrorOf([&] { Body(url); });
  EXPECT_TRUE(Contains(message, FromUtf8(url))) << ToUtf8(message);
  EXPECT_TRUE(Contains(message, u"certificate")) << ToUtf8(message);
  if (std::getenv("VELMORA_TEST_CA_TRUSTED") == nullptr) {
    GTEST_SKIP() << "the test authority is not trusted in this run (needs root for the private CA bundle)";
  }
  EXPECT_NE(Body(https_ + "/page").find("velmora test page"), std::string::npos);
  // The refusal does not spoil the transport for good sites.
  EXPECT_EQ(Exchange(HttpMethod::Head, https_ + "/page", nullptr).status, 200);
}

TEST_F(CurlTransportTest, OnlyHttpAndHttpsAndClosedPorts) {
  for (const std::string url : {"ftp://127.0.0.1/file", "file:///etc/hostname", "gopher://127.0.0.1/"}) {
    const Text message = ErrorOf([&] { Body(url); });
    EXPECT_TRUE(Contains(message, FromUtf8(url))) << ToUtf8(message);
    EXPECT_NE(message, u"(no error)");
  }
  const std::string closed = "http://127.0.0.1:1/page";
  const Text message = ErrorOf([&] { Exchange(HttpMethod::Head, closed, nullptr); });
  EXPECT_TRUE(Contains(message, u"The request for \"" + FromUtf8(closed) + u"\" failed: Couldn't connect to server"))
      << ToUtf8(message);
}

TEST_F(CurlTransportTest, RawByteLinksAreRequestedByteForByte) {
  struct Case {
    Text link;
    std::string target;
  };
  for (const Case& c : std::vector<Case>{
           {u"/echo-path/caf\u00C3\u00A9.html", "/echo-path/caf%C3%A9.html"},
           {u"/echo-path/caf\u00E9.html", "/echo-path/caf%E9.html"},
           {u"/echo-path/\u00A2\u0080\u00FF x.html", "/echo-path/%A2%80%FF%20x.html"},
           {u"/echo-path/a/../b/./c?q=1#frag", "/echo-path/a/../b/./c?q=1"},
       }) {
    SCOPED_TRACE(ToUtf8(c.link));
    EXPECT_EQ(Body(EncodeRequestUrl(FromUtf8(http_) + c.link)), c.target);
  }
}

}  // namespace
}  // namespace velmora
