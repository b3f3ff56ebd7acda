#include "browser/http/HttpClient.h"

#include "browser/page/Encodings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "frame/Error.h"
#include "tests/support/ErrorText.h"
#include "tests/support/ScriptedTransport.h"

namespace velmora {
namespace {

using testing_support::ErrorKindOf;
using testing_support::ErrorOf;

using testing_support::ScriptedResponse;
using testing_support::ScriptedWeb;
using testing_support::SentRequest;

// Answers `url` with a redirect to `location`.
ScriptedResponse Redirect(int status, Text location, std::string body = std::string()) {
  ScriptedResponse r = ScriptedResponse::Redirect(status, std::move(location));
  r.body = std::move(body);
  return r;
}

class StringSink : public BodySink {
 public:
  void Write(const char* data, size_t size) override { text.append(data, size); }
  std::string text;
};

// A body sink that stops the transfer as a file, a size limit or a cancel does.
class RefusingSink : public BodySink {
 public:
  explicit RefusingSink(ErrorKind kind) : kind_(kind) {}
  void Write(const char*, size_t) override { throw Error(kind_, u"refused"); }

 private:
  ErrorKind kind_;
};

class HttpClientTest : public ::testing::Test {
 protected:
  ScriptedWeb web;
  HttpClient client{web.NewTransport()};
  // The requests so far.
  std::vector<SentRequest> Sent() const { return web.Sent(); }
  StringSink sink;
  int headCalls = 0;

  HttpHead Get(TextView url) {
    return client.Get(url, [this](const HttpHead&) {
      ++headCalls;
      return &sink;
    });
  }
};

TEST_F(HttpClientTest, FollowsEveryRedirectCodeUpToFiveTimesAndKeepsTheMethod) {
  for (int code : {300, 301, 302, 303, 307, 308}) {
    for (int steps = 1; steps <= 5; ++steps) {
      web.Reset();
      sink.text.clear();
      headCalls = 0;
      web.Answer("http://example.test/start", Redirect(code, u"/r1", "skip"));
      for (int i = 1; i < steps; ++i) {
        web.Answer("http://example.test/r" + std::to_string(i), Redirect(code, u"/r" + ToText(i + 1), "skip"));
      }
      web.Answer("http://example.test/r" + std::to_string(steps), ScriptedResponse::Status(200, "final"));
      HttpHead head = Get(u"http://example.test/start");
      EXPECT_EQ(head.status, 200) << code << " x" << steps;
      EXPECT_EQ(sink.text, "final") << "redirect bodies are not handed over";
      EXPECT_EQ(headCalls, 1) << "only the final head is shown";
      ASSERT_EQ(Sent().size(), size_t(steps + 1));
      EXPECT_EQ(Sent().back().url, "http://example.test/r" + std::to_string(steps));
      for (const SentRequest& s : Sent()) EXPECT_EQ(s.method, HttpMethod::Get);
    }
  }
}

TEST_F(HttpClientTest, SixthRedirectInARowFailsNamingTheUrl) {
  web.Answer("http://example.test/start", Redirect(302, u"/r1"));
  for (int i = 1; i <= 5; ++i) web.Answer("http://example.test/r" + std::to_string(i), Redirect(302, u"/r" + ToText(i + 1)));
  web.Answer("http://example.test/r6", ScriptedResponse::Status(200, "never"));
  Text message = ErrorOf([&] { Get(u"http://example.test/start"); });
  EXPECT_TRUE(Contains(message, u"redirect")) << ToUtf8(message);
  EXPECT_TRUE(Contains(message, u"http://example.test/r5")) << ToUtf8(message);
  EXPECT_EQ(Sent().size(), 6u);
  EXPECT_EQ(headCalls, 0);
}

TEST_F(HttpClientTest, HeadStaysHeadThroughRedirects) {
  web.Answer("https://example.test/a/b", Redirect(303, u"http://other.test/x"));
  web.Answer("http://other.test/x", Redirect(307, u"y"));
  web.Answer("http://other.test/y", ScriptedResponse::Status(200));
  HttpHead head = client.Head(u"https://example.test/a/b");
  EXPECT_EQ(head.status, 200);
  ASSERT_EQ(Sent().size(), 3u);
  for (const SentRequest& s : Sent()) EXPECT_EQ(s.method, HttpMethod::Head);
  EXPECT_EQ(Sent()[1].url, "http://other.test/x");
  EXPECT_EQ(Sent()[2].url, "http://other.test/y");
}

TEST_F(HttpClientTest, OtherStatusesAndRedirectsWithoutLocationAreFinal) {
  for (int code : {204, 304, 404, 500, 302}) {
    web.Reset();
    web.Answer("http://example.test/", ScriptedResponse::Status(code, "body"));
    sink.text.clear();
    EXPECT_EQ(Get(u"http://example.test/").status, code);
    EXPECT_EQ(Sent().size(), 1u);
    EXPECT_EQ(sink.text, "body");
  }
}

TEST_F(HttpClientTest, RefusesEmptyUnsupportedAndUnparsableUrls) {
  EXPECT_TRUE(Contains(ErrorOf([&] { Get(u""); }), u"empty"));
  for (TextView url : {u"ftp://example.test/", u"file:///C:/x", u"example.test/page.html",
                       u"http:/example.test", u"http://", u"javascript:alert(1)", u"://x"}) {
    Text message = ErrorOf([&] { Get(url); });
    EXPECT_TRUE(StartsWith(message, u"Unsupported URL")) << ToUtf8(url) << ": " << ToUtf8(message);
  }
  EXPECT_TRUE(Sent().empty());
}

// What a caller decides on: refused addresses are Other, a redirect loop is
// the server's answer, and the transport's and the sink's own failures come
// back as they were thrown.
TEST_F(HttpClientTest, ErrorsTellTheirKind) {
  EXPECT_EQ(ErrorKindOf([&] { Get(u""); }), ErrorKind::Other);
  EXPECT_EQ(ErrorKindOf([&] { client.Head(u"ftp://example.test/"); }), ErrorKind::Other);
  web.Answer("http://example.test/ftp", Redirect(302, u"ftp://example.test/file"));
  EXPECT_EQ(ErrorKindOf([&] { Get(u"http://example.test/ftp"); }), ErrorKind::Other);
  web.Answer("http://example.test/loop", Redirect(302, u"/r1"));
  for (int i = 1; i <= 6; ++i) web.Answer("http://example.test/r" + std::to_string(i), Redirect(302, u"/r" + ToText(i + 1)));
  EXPECT_EQ(ErrorKindOf([&] { Get(u"http://example.test/loop"); }), ErrorKind::HttpStatus);

  web.Answer("http://example.test/", Redirect(302, u"/next"));
  web.Fail("http://example.test/next", u"The request for \"http://example.test/next\" failed: reset.");
  Text message;
  try {
    Get(u"http://example.test/");
  } catch (const Error& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::Network);
    message = e.Message();
  }
  EXPECT_EQ(message, u"The request for \"http://example.test/next\" failed: reset.");

  web.Answer("http://example.test/body", ScriptedResponse::Status(200, "body"));
  for (const ErrorKind kind : {ErrorKind::Cancelled, ErrorKind::TooLarge, ErrorKind::Io}) {
    RefusingSink refusing(kind);
    EXPECT_EQ(ErrorKindOf([&] { client.Get(u"http://example.test/body", [&](const HttpHead&) { return &refusing; }); }),
              kind);
  }
}

TEST_F(HttpClientTest, HeadAllLeavesTheAnswersOfFailedRequestsEmpty) {
  web.Answer("http://a.test/", ScriptedResponse::Status(200));
  web.Fail("http://b.test/");
  web.Answer("http://d.test/", ScriptedResponse::Status(404));
  const auto answers = client.HeadAll({u"http://a.test/", u"http://b.test/", u"ftp://c.test/", u"http://d.test/"},
                                      1, std::chrono::steady_clock::now() + std::chrono::seconds(10));
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_TRUE(answers[0].has_value());
  EXPECT_FALSE(answers[1].has_value()) << "the network failed";
  EXPECT_FALSE(answers[2].has_value()) << "the address is refused";
  ASSERT_TRUE(answers[3].has_value()) << "a status is an answer";
  EXPECT_EQ(answers[3]->status, 404);
}

TEST_F(HttpClientTest, SchemeIsCheckedWithoutRegardToCase) {
  Get(u"HTTP://example.test/");
  client.Head(u"HtTpS://example.test/");
  EXPECT_EQ(Sent().size(), 2u);
}

TEST_F(HttpClientTest, RedirectToAnotherSchemeFails) {
  web.Answer("http://example.test/", Redirect(302, u"ftp://example.test/file"));
  Text message = ErrorOf([&] { Get(u"http://example.test/"); });
  EXPECT_TRUE(StartsWith(message, u"Unsupported URL")) << ToUtf8(message);
  EXPECT_TRUE(Contains(message, u"ftp://example.test/file"));
}

TEST_F(HttpClientTest, AddressesGoAsUtf8AndLocationsByteForByte) {
  web.Answer("http://example.test/caf%C3%A9/%E2%82%AC", Redirect(301, Text(u"/\u00e9t\u00e9 x#f")));
  Get(Text(u"http://example.test/caf\u00e9/\u20ac#frag"));
  ASSERT_EQ(Sent().size(), 2u);
  EXPECT_EQ(Sent()[0].url, "http://example.test/caf%C3%A9/%E2%82%AC");
  EXPECT_EQ(Sent()[1].url, "http://example.test/%E9t%E9%20x");
}

TEST_F(HttpClientTest, RemembersTheBytesOfAnAddress) {
  const Text url = u"http://example.test/caf\u00e9.htm";
  client.RememberRequestBytes(url, "http://example.test/caf%E9.htm#x");
  Get(url);
  client.Head(u"http://example.test/other-caf\u00e9.htm");
  ASSERT_EQ(Sent().size(), 2u);
  EXPECT_EQ(Sent()[0].url, "http://example.test/caf%E9.htm");
  EXPECT_EQ(Sent()[1].url, "http://example.test/other-caf%C3%A9.htm");
}

// As browsers send a link: its path as UTF-8 whatever the page's encoding,
// its query in the page's encoding.
TEST(EncodeUrlText, PathAsUtf8QueryInThePagesEncoding) {
  const auto latin = NewCodec(kWindows1252, SystemEnv());
  const auto cyrillic = NewCodec("windows-1251", SystemEnv());
  const auto sjis = NewCodec("Shift_JIS", SystemEnv());
  struct Case {
    const char* name;
    Text link;
    const TextConverter* codec;
    std::string sent;
  } cases[] = {
      {"PathIgnoresThePagesEncoding", u"caf\u00e9 \u20ac.htm", latin.get(), "caf%C3%A9%20%E2%82%AC.htm"},
      {"CyrillicPath", u"/b/\u0414\u043e\u043a.txt", cyrillic.get(), "/b/%D0%94%D0%BE%D0%BA.txt"},
      {"QueryInThePagesEncoding", u"f.php?name=\u0414\u043e\u043a", cyrillic.get(), "f.php?name=%C4%EE%EA"},
      {"PathAndQuery", u"caf\u00e9.php?q=caf\u00e9", latin.get(), "caf%C3%A9.php?q=caf%E9"},
      {"QueryOfAbsoluteLink", u"http://a.test/\u00e9?\u00e9=\u20ac", latin.get(), "http://a.test/%C3%A9?%E9=%80"},
      // A character the page's encoding lacks goes as a form would send it.
      {"QueryCharacterTheEncodingLacks", u"?q=\u00e9\u0444\U0001F600", latin.get(),
       "?q=%E9%26%231092%3B%26%23128512%3B"},
      {"StatefulEncodingInTheQuery", u"\u65e5/x.htm?\u65e5\u672c", sjis.get(), "%E6%97%A5/x.htm?%93%FA%96%7B"},
      {"FragmentAsUtf8", u"a.htm?q=\u00e9#\u00e9", latin.get(), "a.htm?q=%E9#%C3%A9"},
      {"QuestionMarkInTheFragment", u"a\u00e9.htm#x?\u00e9", latin.get(), "a%C3%A9.htm#x?%C3%A9"},
      {"EscapesStayAsWritten", u"%C4%EE?%D0%94", cyrillic.get(), "%C4%EE?%D0%94"},
      {"NoCodecIsUtf8", u"caf\u00e9.htm?caf\u00e9", nullptr, "caf%C3%A9.htm?caf%C3%A9"},
      {"ControlsEscaped", Text(u"a\tb\0?\t", 6), latin.get(), "a%09b%00?%09"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeUrlText(c.link, c.codec), c.sent);
  }
}

TEST(EncodeRequestUrl, Table) {
  struct Case {
    Text in;
    std::string out;
  } cases[] = {
      {u"http://a.test/plain?q=1&r=2#f", "http://a.test/plain?q=1&r=2#f"},
      {u"http://a.test/a b", "http://a.test/a%20b"},
      {u"http://a.test/%41%zz", "http://a.test/%41%zz"},  // existing escapes stay
      {Text(u"/\u0080\u00a2\u00ff"), "/%80%A2%FF"},
      {Text(u"/\u00e9"), "/%E9"},
      {Text(u"/\u0100"), "/%C4%80"},
      {Text(u"/\u20ac"), "/%E2%82%AC"},
      {Text(u"/\U0001F600"), "/%F0%9F%98%80"},
      {Text(u"/") + char16_t(0xD800) + u"x", "/%EF%BF%BDx"},  // unpaired surrogate
      {u"/\"<>\\^`{|}", "/\"<>\\^`{|}"},
      {Text(u"/a\r\nb\t"), "/a%0D%0Ab%09"},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeRequestUrl(c.in), c.out) << ToUtf8(c.in);
}

TEST(ResolveRedirect, Rfc3986Examples) {
  const std::string base = "http://a/b/c/d;p?q";
  const std::pair<const char*, const char*> cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"https://other.test/x/../y", "https://other.test/y"},
  };
  for (const auto& [ref, want] : cases) EXPECT_EQ(ResolveRedirect(base, ref), want) << ref;
}

TEST(ResolveRedirect, HostWithoutPath) {
  EXPECT_EQ(ResolveRedirect("http://a.test", "x"), "http://a.test/x");
  EXPECT_EQ(ResolveRedirect("http://a.test:8080", "?q"), "http://a.test:8080?q");
  EXPECT_EQ(ResolveRedirect("https://a.test/dir/page", "//b.test/p"), "https://b.test/p");
}

}  // namespace
}  // namespace velmora
