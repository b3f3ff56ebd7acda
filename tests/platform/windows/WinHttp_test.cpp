// HttpClient over the WinHTTP transport against the local test server
// (tests/server/testserver.py), whose ports come in environment variables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "browser/Gzip.h"
#include "browser/Encodings.h"
#include "browser/HttpClient.h"
#include "browser/PageDecoding.h"
#include "frame/Env.h"
#include "frame/Error.h"
#include "tests/support/ErrorText.h"
#include "tests/support/RecordingSink.h"

namespace velmora {
namespace {

using testing_support::ErrorOf;

Text PortOf(const char* variable) {
  const char* value = std::getenv(variable);
  return value ? FromAscii(value) : Text();
}

using testing_support::StringSink;

std::string AsciiLowerBytes(std::string text) {
  for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return text;
}

// Counts and checks the bytes of /bytes/<n> without keeping them.
class PatternSink : public BodySink {
 public:
  void Write(const char* data, size_t size) override {
    for (size_t i = 0; i < size; ++i, ++offset) {
      uint64_t k = offset % (1 << 20);
      if (static_cast<unsigned char>(data[i]) != static_cast<unsigned char>((k * 7 + (k >> 8)) & 0xFF)) ++wrong;
    }
  }
  uint64_t offset = 0;
  uint64_t wrong = 0;
};

class WinHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http_ = u"http://127.0.0.1:" + PortOf("VELMORA_TEST_HTTP_PORT");
    https_ = u"https://localhost:" + PortOf("VELMORA_TEST_HTTPS_PORT");
    untrusted_ = u"https://localhost:" + PortOf("VELMORA_TEST_HTTPS_UNTRUSTED_PORT");
    ASSERT_FALSE(EndsWith(http_, u":") || EndsWith(https_, u":") || EndsWith(untrusted_, u":"))
        << "set VELMORA_TEST_HTTP_PORT, VELMORA_TEST_HTTPS_PORT and VELMORA_TEST_HTTPS_UNTRUSTED_PORT "
           "(tests/wine/run-wine-test.sh does)";
  }

  HttpHead Get(HttpClient& client, const Text& url, StringSink& sink) {
    return client.Get(url, [&sink](const HttpHead&) { return &sink; });
  }
  std::string Body(const Text& url) {
    StringSink sink;
    Get(client_, url, sink);
    return sink.text;
  }

  HttpClient client_{SystemEnv().NewHttpTransport()};
  Text http_, https_, untrusted_;
};

TEST_F(WinHttpTest, PlainPage) {
  StringSink sink;
  HttpHead head = Get(client_, http_ + u"/page", sink);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.reason, u"OK");
  EXPECT_EQ(head.contentLength, static_cast<int64_t>(sink.text.size()));
  EXPECT_NE(sink.text.find("velmora test page"), std::string::npos);
}

TEST_F(WinHttpTest, RedirectChainsOfEveryCode) {
  for (int code : {300, 301, 302, 303, 307, 308}) {
    for (const Text& base : {http_ + u"/redirect/", http_ + u"/redirect-abs/", https_ + u"/redirect-abs/"}) {
      for (int steps = 1; steps <= 6; ++steps) {
        Text url = base + ToText(code) + u"/" + ToText(steps);
        SCOPED_TRACE(ToUtf8(url));
        if (steps <= 5) {
          StringSink sink;
          EXPECT_EQ(Get(client_, url, sink).status, 200);
          EXPECT_EQ(sink.text, "redirect chain done");
          if (steps == 5) {
            EXPECT_EQ(client_.Head(url).status, 200);
          }
        } else {
          Text message = ErrorOf([&] { client_.Head(url); });
          EXPECT_TRUE(Contains(message, u"redirect")) << ToUtf8(message);
          EXPECT_TRUE(Contains(message, base + ToText(code) + u"/1")) << ToUtf8(message);
        }
      }
    }
  }
}

TEST_F(WinHttpTest, ErrorStatusesAreAnswersNotErrors) {
  StringSink sink;
  HttpHead head = Get(client_, http_ + u"/status/404", sink);
  EXPECT_EQ(head.status, 404);
  EXPECT_EQ(sink.text, "status 404");
  StringSink empty;
  EXPECT_EQ(Get(client_, http_ + u"/status/204", empty).status, 204);
  EXPECT_EQ(empty.text, "");
  EXPECT_EQ(client_.Head(http_ + u"/status/500").status, 500);
}

TEST_F(WinHttpTest, GzipBodiesArriveStillPacked) {
  StringSink file;
  HttpHead head = Get(client_, http_ + u"/gzip/file.bin", file);
  EXPECT_EQ(head.contentEncoding, u"gzip");
  ASSERT_GE(file.text.size(), 2u);
  EXPECT_EQ(file.text.substr(0, 2), "\x1f\x8b");
  std::string expected;
  for (int i = 0; i < 16; ++i)
    for (int b = 0; b < 256; ++b) expected += static_cast<char>(b);
  EXPECT_EQ(Gunzip(file.text), expected);

  std::string page = Gunzip(Body(http_ + u"/gzip/page.html"));
  EXPECT_NE(page.find("unpacked.html"), std::string::npos);
  std::string corrupt = Body(http_ + u"/gzip/corrupt.html");
  EXPECT_THROW(Gunzip(corrupt), Error);
}

TEST_F(WinHttpTest, CookiesComeBackWithinOneClientOnly) {
  Body(http_ + u"/cookie/set?velmora=42");
  EXPECT_EQ(Body(http_ + u"/cookie/echo"), "velmora=42");
  HttpClient other(SystemEnv().NewHttpTransport());
  StringSink sink;
  Get(other, http_ + u"/cookie/echo", sink);
  EXPECT_EQ(sink.text, "") << "cookies live in one client's memory";
}

TEST_F(WinHttpTest, HeadContentLengths) {
  EXPECT_EQ(client_.Head(http_ + u"/length/1234").contentLength, 1234);
  EXPECT_EQ(client_.Head(http_ + u"/length/0").contentLength, 0);
  EXPECT_EQ(client_.Head(http_ + u"/length/3221225472").contentLength, 3221225472LL);
  EXPECT_EQ(client_.Head(http_ + u"/no-length").contentLength, -1);
  EXPECT_EQ(client_.Head(http_ + u"/page").status, 200);
}

TEST_F(WinHttpTest, BodyCutShortIsAnError) {
  Text url = http_ + u"/cut/100000/40000";
  StringSink sink;
  Text message = ErrorOf([&] { Get(client_, url, sink); });
  EXPECT_TRUE(Contains(message, url)) << ToUtf8(message);
  EXPECT_NE(message, u"(no error)");
}

TEST_F(WinHttpTest, LargeBodyIsStreamedInBlocks) {
  PatternSink sink;
  HttpHead head = client_.Get(http_ + u"/bytes/5000001", [&sink](const HttpHead&) { return &sink; });
  EXPECT_EQ(head.contentLength, 5000001);
  EXPECT_EQ(sink.offset, 5000001u);
  EXPECT_EQ(sink.wrong, 0u);
}

TEST_F(WinHttpTest, TrustedCertificateWorksUntrustedFails) {
  EXPECT_NE(Body(https_ + u"/page").find("velmora test page"), std::string::npos);
  Text url = untrusted_ + u"/page";
  Text message = ErrorOf([&] { Body(url); });
  EXPECT_TRUE(Contains(message, url)) << ToUtf8(message);
  EXPECT_NE(message, u"(no error)");
  // The refusal does not spoil the session for good sites.
  EXPECT_EQ(client_.Head(https_ + u"/page").status, 200);
}

TEST_F(WinHttpTest, UnsupportedSchemeAndClosedPort) {
  EXPECT_TRUE(StartsWith(ErrorOf([&] { Body(u"ftp://localhost/file"); }), u"Unsupported URL"));
  EXPECT_TRUE(StartsWith(ErrorOf([&] { Body(u"mailto:someone@example.test"); }), u"Unsupported URL"));
  Text closed = u"http://127.0.0.1:1/page";
  Text message = ErrorOf([&] { client_.Head(closed); });
  EXPECT_TRUE(Contains(message, closed)) << ToUtf8(message);
  EXPECT_TRUE(Contains(message, u"could not be established (12029)")) << ToUtf8(message);
}

TEST_F(WinHttpTest, LinksWithRawBytesAreRequestedByteForByte) {
  std::string page = Body(http_ + u"/bytes-page.html");
  // Not valid UTF-8 and nothing declared: windows-1252, one character per
  // byte; each link goes back as the bytes the page held.
  const DecodedPage decoded = DecodePage(page, u"text/html", SystemEnv());
  ASSERT_EQ(decoded.encoding, "windows-1252");
  const Text& text = decoded.text;
  std::vector<Text> links;
  for (size_t at = text.find(u"href=\""); at != Text::npos; at = text.find(u"href=\"", at + 1)) {
    size_t start = at + 6;
    links.push_back(text.substr(start, text.find(u'"', start) - start));
  }
  ASSERT_EQ(links.size(), 3u);
  const char* expected[] = {"/echo-path/caf%C3%A9.html", "/echo-path/caf%E9.html", "/echo-path/%A2%80%FF%20x.html"};
  const auto codec = NewCodec(decoded.encoding, SystemEnv());
  for (size_t i = 0; i < links.size(); ++i) {
    const Text url = http_ + links[i];
    client_.RememberRequestBytes(url, EncodeUrlText(url, codec.get()));
    EXPECT_EQ(Body(url), expected[i]);
  }
}

TEST_F(WinHttpTest, SendsNoHeadersOfItsOwn) {
  std::string headers = AsciiLowerBytes(Body(http_ + u"/echo-headers"));
  EXPECT_NE(headers.find("user-agent: "), std::string::npos) << headers;
  for (const char* absent : {"accept-encoding:", "referer:", "accept-language:", "authorization:"}) {
    EXPECT_EQ(headers.find(absent), std::string::npos) << absent << " in\n" << headers;
  }
}

}  // namespace
}  // namespace velmora
