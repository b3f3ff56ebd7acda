// The contract of HttpTransport (frame/HttpTransport.h), written once and
// run against every platform's transport (TransportUnderTest.h) and the
// local test server (tests/server/testserver.py): libcurl in the native
// transport tests, WinHTTP in the Windows platform tests under Wine. What
// only one platform does (the wording of its failures) is tested beside
// its transport, in tests/platform/<platform>/.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "browser/page/Encodings.h"
#include "browser/page/Gzip.h"
#include "browser/http/HttpClient.h"
#include "browser/page/PageDecoding.h"
#include "frame/Env.h"
#include "frame/Error.h"
#include "frame/HttpTransport.h"
#include "tests/contract/TransportUnderTest.h"
#include "tests/support/CaseNames.h"
#include "tests/support/ErrorText.h"
#include "tests/support/FreshKey.h"
#include "tests/support/RecordingSink.h"
#include "tests/support/ScopedVariable.h"

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;
using testing_support::ErrorOf;
using testing_support::NewTransportUnderTest;
using testing_support::StringSink;
using testing_support::TestServerUrls;

// A port nothing listens on.
constexpr const char* kClosedPortPage = "http://127.0.0.1:1/page";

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
  void Write(const char*, size_t) override { throw Error(ErrorKind::Io, u"disk full"); }
};

// The Error an action throws; a failure of the test when it throws none.
Error CaughtError(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return error;
  }
  ADD_FAILURE() << "no Error was thrown";
  return Error(u"(no error)");
}

void ExpectKind(const Error& error, ErrorKind kind) {
  EXPECT_TRUE(error.Kind() == kind) << "kind " << static_cast<int>(error.Kind()) << ", not "
                                    << static_cast<int>(kind) << ": " << error.what();
}

// A transport failure: of the network kind, its message naming the URL
// before the platform's own words.
void ExpectNetworkFailure(const Error& error, const std::string& url) {
  ExpectKind(error, ErrorKind::Network);
  EXPECT_TRUE(StartsWith(error.Message(), u"The request for \"" + FromUtf8(url) + u"\" failed: ")) << error.what();
}

std::string AsciiLowerBytes(std::string text) {
  for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return text;
}

// The header names of an /echo-headers body ("Name: value" lines), lowered.
std::vector<std::string> HeaderNames(const std::string& echoed) {
  std::vector<std::string> names;
  for (size_t start = 0; start < echoed.size();) {
    size_t end = echoed.find("\r\n", start);
    if (end == std::string::npos) end = echoed.size();
    const std::string line = echoed.substr(start, end - start);
    if (!line.empty()) names.push_back(AsciiLowerBytes(line.substr(0, line.find(':'))));
    start = end + 2;
  }
  return names;
}

// A name no earlier run of the test server has seen, for its per-key faults.
using testing_support::FreshKey;
using testing_support::ScopedVariable;

// The server's protocols every exchange is tried over: plain HTTP/1.1, and
// TLS offering HTTP/2 by ALPN (the transport may still choose HTTP/1.1).
struct Protocol {
  const char* name;
  const char* origin;        // scheme and host, the port follows
  const char* portVariable;  // set by the test runners
  bool offersHttp2;
};
void PrintTo(const Protocol& p, std::ostream* out) { *out << p.name; }

const Protocol kProtocols[] = {
    {"Http1", "http://127.0.0.1:", "VELMORA_TEST_HTTP_PORT", false},
    {"Http2", "https://localhost:", "VELMORA_TEST_H2_PORT", true},
};

std::string OriginOf(const char* origin, const char* portVariable) {
  const char* port = std::getenv(portVariable);
  return port != nullptr && *port != '\0' ? origin + std::string(port) : std::string();
}

// The exchanges of one transport with the test server, over plain HTTP/1.1
// (the protocol-neutral cases) or over each protocol (HttpTransportContract).
class HttpTransportBase : public ::testing::Test {
 protected:
  explicit HttpTransportBase(std::string origin = std::string()) : http_(std::move(origin)) {
    if (http_.empty()) http_ = server_.http;
  }
  void SetUp() override {
    ASSERT_TRUE(server_.Complete()) << "set VELMORA_TEST_HTTP_PORT, VELMORA_TEST_HTTPS_PORT and "
                                       "VELMORA_TEST_HTTPS_UNTRUSTED_PORT (the test runners start the "
                                       "server and do)";
  }

  // One exchange, the body into `sink` (nullptr: not wanted).
  HttpHead Exchange(HttpMethod method, const std::string& url, BodySink* sink,
                    const HttpRequestHeaders& headers = HttpRequestHeaders()) {
    return transport_->Exchange(method, url, headers, [sink](const HttpHead&) { return sink; });
  }
  std::string Body(const std::string& url, const HttpRequestHeaders& headers = HttpRequestHeaders()) {
    StringSink sink;
    Exchange(HttpMethod::Get, url, &sink, headers);
    return sink.text;
  }

  const TestServerUrls server_ = TestServerUrls::FromEnvironment();
  std::string http_;  // the origin the case talks to
  std::unique_ptr<HttpTransport> transport_ = NewTransportUnderTest();
};

class HttpTransportContract : public HttpTransportBase, public ::testing::WithParamInterface<Protocol> {
 protected:
  HttpTransportContract() : HttpTransportBase(OriginOf(GetParam().origin, GetParam().portVariable)) {}
  void SetUp() override {
    HttpTransportBase::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(std::getenv(GetParam().portVariable), nullptr) << "set " << GetParam().portVariable;
    std::string whyNot;
    if (GetParam().offersHttp2 && !testing_support::TransportTrustsTestAuthority(whyNot)) {
      GTEST_SKIP() << "the TLS server of HTTP/2 cannot be reached: " << whyNot;
    }
  }
  // Whether the answers come over HTTP/2: where the server offers it and
  // the platform's transport speaks it.
  bool Http2() const { return GetParam().offersHttp2 && testing_support::TransportSpeaksHttp2(); }
  // A status line's reason text as HTTP/1.1 carries it; HTTP/2 has none.
  Text Reason(const char16_t* http1Reason) const { return Http2() ? Text() : Text(http1Reason); }
};

// The cases that are no matter of the protocol, over plain HTTP/1.1.
using HttpTransportAnyProtocol = HttpTransportBase;

TEST_P(HttpTransportContract, TheHeadComesOnceBeforeTheBody) {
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
  EXPECT_EQ(head.http2, Http2()) << "the protocol the answer came over";
  EXPECT_EQ(head.reason, Reason(u"OK"));
  EXPECT_EQ(head.contentType, u"text/html");
  EXPECT_EQ(head.contentLength, static_cast<int64_t>(sink.text.size()));
  EXPECT_NE(sink.text.find("velmora test page"), std::string::npos);
}

TEST_P(HttpTransportContract, StatusesAndReasonsAreAnswersNotErrors) {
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
    EXPECT_EQ(head.reason, Reason(c.reason));
    EXPECT_EQ(sink.text, c.body);
    EXPECT_EQ(Exchange(HttpMethod::Head, http_ + c.path, nullptr).status, c.status);
  }
}

TEST_P(HttpTransportContract, HeadGivesTheHeadOfGetAndNoBody) {
  StringSink page;
  const HttpHead got = Exchange(HttpMethod::Get, http_ + "/page", &page);
  for (const std::string path : {"/page", "/bytes/50000000", "/no-length"}) {
    SCOPED_TRACE(path);
    StringSink sink;
    int heads = 0;
    const HttpHead head = transport_->Exchange(HttpMethod::Head, http_ + path, [&](const HttpHead&) {
      ++heads;
      return &sink;
    });
    EXPECT_EQ(heads, 1);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(sink.writes, 0) << "a HEAD answer has no body, even where a sink is offered";
    if (path == "/page") {
      EXPECT_EQ(head.contentLength, got.contentLength);
      EXPECT_EQ(head.contentType, got.contentType);
    }
  }
}

TEST_P(HttpTransportContract, TheHeadSaysWhatTheAnswerIsAndHowToNameIt) {
  struct Case {
    const char* path;
    const char16_t* contentType;
    const char16_t* contentDisposition;
  };
  const Case cases[] = {
      {"/answer/both/get?id=4", u"application/octet-stream",
       u"attachment; filename=\"plain.txt\"; filename*=UTF-8''%C3%BCber.txt"},
      {"/answer/inline/doc?id=5", u"application/pdf", u"inline"},
      {"/answer/untyped-text/notes", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    for (const HttpMethod method : {HttpMethod::Get, HttpMethod::Head}) {
      StringSink sink;
      const HttpHead head = Exchange(method, http_ + c.path, &sink);
      EXPECT_EQ(head.contentType, c.contentType);
      EXPECT_EQ(head.contentDisposition, c.contentDisposition);
    }
  }
}

TEST_P(HttpTransportContract, HeadContentLengths) {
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

TEST_P(HttpTransportContract, HeadFieldsOfARangedAnswer) {
  const std::string url = http_ + "/fault/1000?etag=fixed";
  StringSink sink;
  const HttpHead head = Exchange(HttpMethod::Get, url, &sink, {{"Range", "bytes=100-"}});
  EXPECT_EQ(head.status, 206);
  EXPECT_EQ(head.contentLength, 900);
  EXPECT_EQ(head.contentRange, u"bytes 100-999/1000");
  EXPECT_EQ(head.etag, u"\"v0-1000\"");
  EXPECT_EQ(head.lastModified, u"Mon, 01 Jan 2024 00:00:00 GMT");
  EXPECT_EQ(head.contentType, u"application/octet-stream");
  EXPECT_EQ(head.contentEncoding, u"");
  EXPECT_EQ(head.location, u"");
  EXPECT_EQ(sink.text.size(), 900u);
}

TEST_P(HttpTransportContract, RedirectsAreHandedBackNotFollowed) {
  const HttpHead head = Exchange(HttpMethod::Get, http_ + "/redirect/302/3", nullptr);
  EXPECT_EQ(head.status, 302);
  EXPECT_EQ(head.location, u"2");
  const HttpHead absolute = Exchange(HttpMethod::Head, http_ + "/redirect-abs/301/1", nullptr);
  EXPECT_EQ(absolute.status, 301);
  EXPECT_EQ(absolute.location, FromUtf8(http_ + "/redirect-abs/301/0"));
  // The redirect's own body, where one is wanted.
  EXPECT_EQ(Body(http_ + "/redirect/307/1"), "redirecting");
}

TEST_P(HttpTransportContract, PackedBodiesArriveAsSent) {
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

  // Unpacking is the caller's: a broken packed body arrives as broken.
  EXPECT_NE(Gunzip(Body(http_ + "/gzip/page.html")).find("unpacked.html"), std::string::npos);
  const std::string corrupt = Body(http_ + "/gzip/corrupt.html");
  EXPECT_THROW(Gunzip(corrupt), Error);
}

// Host and the user agent are the transport's; Accept and Connection the
// platform's choice; everything else the caller's, and a packed answer is
// never asked for.
TEST_P(HttpTransportContract, SendsNoHeadersOfItsOwnBeyondTheProtocols) {
  // Field names compared in lower case, as HTTP/2 carries them.
  const std::string echoed = AsciiLowerBytes(Body(http_ + "/echo-headers"));
  EXPECT_NE(echoed.find("user-agent: velmora/"), std::string::npos) << echoed;
  for (const std::string& name : HeaderNames(echoed)) {
    EXPECT_TRUE(name == "host" || name == "user-agent" || name == "accept" || name == "connection")
        << name << " in\n" << echoed;
    if (name == "accept") {
      EXPECT_NE(echoed.find("accept: */*\r\n"), std::string::npos) << echoed;
    }
  }
}

TEST_P(HttpTransportContract, RequestHeadersGoOutInTheirOrder) {
  const std::string echoed = AsciiLowerBytes(
      Body(http_ + "/echo-headers", {{"X-Velmora-B", "2"}, {"X-Velmora-A", "1 and more"}, {"Accept-Language", "de"}}));
  const size_t b = echoed.find("x-velmora-b: 2\r\n");
  const size_t a = echoed.find("x-velmora-a: 1 and more\r\n");
  const size_t language = echoed.find("accept-language: de\r\n");
  ASSERT_NE(b, std::string::npos) << echoed;
  ASSERT_NE(a, std::string::npos) << echoed;
  ASSERT_NE(language, std::string::npos) << echoed;
  EXPECT_LT(b, a) << echoed;
  EXPECT_LT(a, language) << echoed;
}

TEST_P(HttpTransportContract, HeadersThatWouldSplitTheRequestAreRefused) {
  const std::string url = http_ + "/echo-headers";
  for (const HttpRequestHeaders& headers : {HttpRequestHeaders{{"X-Velmora", "a\r\nInjected: yes"}},
                                            HttpRequestHeaders{{"X-Velmora\nInjected", "yes"}}}) {
    const Error error = CaughtError([&] { Body(url, headers); });
    EXPECT_TRUE(Contains(error.Message(), FromUtf8(url))) << error.what();
  }
  // Refused before anything went out: the transport is as good as before.
  EXPECT_EQ(Body(url).find("Injected"), std::string::npos);
}

TEST_P(HttpTransportContract, CookiesLiveInOneTransportsMemory) {
  Body(http_ + "/cookie/set?velmora=42");
  EXPECT_EQ(Body(http_ + "/cookie/echo"), "velmora=42");
  auto other = NewTransportUnderTest();
  StringSink sink;
  other->Exchange(HttpMethod::Get, http_ + "/cookie/echo", [&sink](const HttpHead&) { return &sink; });
  EXPECT_EQ(sink.text, "") << "cookies belong to one transport";
}

TEST_P(HttpTransportContract, LargeBodyIsStreamedInBlocks) {
  PatternSink sink;
  const HttpHead head = Exchange(HttpMethod::Get, http_ + "/bytes/50000001", &sink);
  EXPECT_EQ(head.contentLength, 50000001);
  EXPECT_EQ(sink.offset, 50000001u);
  EXPECT_EQ(sink.wrong, 0u);
  EXPECT_GT(sink.writes, 1);
}

// Takes the body of /gate/<key>/<pieces>/<size>, and once it holds a whole
// piece asks the server for the next through a connection of its own.
class GateOpeningSink : public BodySink {
 public:
  GateOpeningSink(std::string openUrl, size_t pieces, size_t pieceSize)
      : openUrl_(std::move(openUrl)), pieces_(pieces), pieceSize_(pieceSize) {}
  void Write(const char* data, size_t size) override {
    text.append(data, size);
    ++writes;
    while (opened + 1 < pieces_ && text.size() >= (opened + 1) * pieceSize_) {
      opener_->Exchange(HttpMethod::Get, openUrl_, [](const HttpHead&) -> BodySink* { return nullptr; });
      ++opened;
    }
  }
  std::string text;
  int writes = 0;
  size_t opened = 0;

 private:
  std::unique_ptr<HttpTransport> opener_ = testing_support::NewTransportUnderTest();
  std::string openUrl_;
  size_t pieces_, pieceSize_;
};

TEST_P(HttpTransportContract, SlowBodyReachesTheSinkAsItArrives) {
  // The server sends each of five pieces only when the sink asks for it,
  // and the sink asks once it holds the piece before: a transport that kept
  // bytes back until more came would never get the rest (the server cuts
  // the body after waiting 60 s for a request).
  const std::string key = FreshKey("gate");
  GateOpeningSink sink(http_ + "/gate-open/" + key, 5, 1000);
  const HttpHead head = Exchange(HttpMethod::Get, http_ + "/gate/" + key + "/5/1000", &sink);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(sink.opened, 4u);
  EXPECT_EQ(sink.text, std::string(1000, 'a') + std::string(1000, 'b') + std::string(1000, 'c') +
                           std::string(1000, 'd') + std::string(1000, 'e'));
  EXPECT_GE(sink.writes, 5) << "no write can hold the end of one piece and the next";
}

TEST_P(HttpTransportContract, UnwantedBodiesAreDroppedWithoutAnError) {
  // Small (drained) and large (the transfer is stopped): both no error.
  for (const std::string path : {"/page", "/bytes/50000000", "/no-length"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Exchange(HttpMethod::Get, http_ + path, nullptr).status, 200);
  }
  EXPECT_NE(Body(http_ + "/page").find("velmora test page"), std::string::npos);
}

TEST_P(HttpTransportContract, ErrorsOfTheCallerComeBackUnchanged) {
  ThrowingSink sink;
  const Error error = CaughtError([&] { Exchange(HttpMethod::Get, http_ + "/bytes/1000000", &sink); });
  EXPECT_EQ(error.Message(), u"disk full");
  ExpectKind(error, ErrorKind::Io);
  EXPECT_THROW(transport_->Exchange(HttpMethod::Get, http_ + "/page",
                                    [](const HttpHead&) -> BodySink* { throw std::runtime_error("head"); }),
               std::runtime_error);
  // The transport is still good afterwards.
  EXPECT_NE(Body(http_ + "/page").find("velmora test page"), std::string::npos);
}

TEST_P(HttpTransportContract, BodyCutShortIsANetworkFailure) {
  const std::string url = http_ + "/cut/100000/40000";
  StringSink sink;
  ExpectNetworkFailure(CaughtError([&] { Exchange(HttpMethod::Get, url, &sink); }), url);
  EXPECT_EQ(sink.text.size(), 40000u) << "what arrived went to the sink";
}

TEST_F(HttpTransportAnyProtocol, ClosedPortIsANetworkFailure) {
  for (const HttpMethod method : {HttpMethod::Get, HttpMethod::Head}) {
    ExpectNetworkFailure(CaughtError([&] { Exchange(method, kClosedPortPage, nullptr); }), kClosedPortPage);
  }
}

TEST_P(HttpTransportContract, StalledBodyFailsAtTheStallLimit) {
  // The server sends 20000 bytes, then nothing until a gate that only this
  // test opens, after the exchange (the server's own bound: 20 s); the
  // limit is 2 s.
  const ScopedVariable limit("VELMORA_TEST_STALL_SECONDS", "2");
  auto transport = NewTransportUnderTest();  // reads the limit when its session opens
  const std::string key = FreshKey("stall");
  const std::string url = http_ + "/fault/100000?key=" + key + "&gate=" + key + "&gateat=20000";
  StringSink sink;
  const Error error = CaughtError(
      [&] { transport->Exchange(HttpMethod::Get, url, [&sink](const HttpHead&) { return &sink; }); });
  ExpectNetworkFailure(error, url);
  EXPECT_TRUE(Contains(error.Message(), u"fewer than 1024 bytes in 2 seconds")) << error.what();
  EXPECT_EQ(sink.text.size(), 20000u);
  // Cut off while the server still held the rest, not waited out.
  EXPECT_EQ(Body(http_ + "/gate-open/" + key), "1") << "the answer waited at its gate when the exchange ended";
}

TEST_F(HttpTransportAnyProtocol, CertificatesAreChecked) {
  const std::string url = server_.untrusted + "/page";
  ExpectNetworkFailure(CaughtError([&] { Body(url); }), url);
  std::string whyNot;
  if (!testing_support::TransportTrustsTestAuthority(whyNot)) GTEST_SKIP() << whyNot;
  EXPECT_NE(Body(server_.https + "/page").find("velmora test page"), std::string::npos);
  // The refusal does not spoil the transport for good sites.
  EXPECT_EQ(Exchange(HttpMethod::Head, server_.https + "/page", nullptr).status, 200);
}

TEST_F(HttpTransportAnyProtocol, OnlyHttpAndHttpsAreAsked) {
  for (const std::string url : {"ftp://127.0.0.1/file", "file:///etc/hostname", "gopher://127.0.0.1/"}) {
    SCOPED_TRACE(url);
    const Text message = ErrorOf([&] { Body(url); });
    EXPECT_TRUE(Contains(message, FromUtf8(url))) << ToUtf8(message);
    EXPECT_NE(message, u"(no error)");
  }
}

TEST_P(HttpTransportContract, UrlsGoOutByteForByte) {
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

// --- HEAD requests in a batch ------------------------------------------------

// Every answer of a batch by id, waiting until nothing is in flight.
std::map<size_t, HttpHeadBatch::Done> WaitForAll(HttpHeadBatch& batch) {
  std::map<size_t, HttpHeadBatch::Done> all;
  for (auto done = batch.Wait(); !done.empty(); done = batch.Wait()) {
    for (auto& one : done) {
      EXPECT_EQ(all.count(one.id), 0u) << "id " << one.id << " answered twice";
      all[one.id] = std::move(one);
    }
  }
  return all;
}

TEST_P(HttpTransportContract, HeadBatchAnswersEveryRequestAsItStands) {
  auto batch = transport_->NewHeadBatch(4, Clock::now() + std::chrono::seconds(60));
  ASSERT_NE(batch, nullptr) << "every platform's transport asks in batches";
  EXPECT_TRUE(batch->Wait().empty()) << "nothing in flight";
  batch->Add(10, http_ + "/length/1234");
  batch->Add(11, http_ + "/redirect/302/3");
  batch->Add(12, http_ + "/status/404");
  batch->Add(13, kClosedPortPage);
  auto all = WaitForAll(*batch);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_TRUE(all[10].answered);
  EXPECT_EQ(all[10].head.status, 200);
  EXPECT_EQ(all[10].head.contentLength, 1234);
  EXPECT_TRUE(all[11].answered);
  EXPECT_EQ(all[11].head.status, 302) << "redirects are not followed";
  EXPECT_EQ(all[11].head.location, u"2");
  EXPECT_TRUE(all[12].answered);
  EXPECT_EQ(all[12].head.status, 404);
  EXPECT_FALSE(all[13].answered);
  EXPECT_TRUE(Contains(all[13].failure, FromUtf8(kClosedPortPage))) << ToUtf8(all[13].failure);

  // Once they have ended, the batch takes as many again.
  for (size_t id = 20; id < 24; ++id) batch->Add(id, http_ + "/length/" + std::to_string(id));
  all = WaitForAll(*batch);
  ASSERT_EQ(all.size(), 4u);
  for (size_t id = 20; id < 24; ++id) {
    EXPECT_TRUE(all[id].answered) << ToUtf8(all[id].failure);
    EXPECT_EQ(all[id].head.contentLength, static_cast<int64_t>(id));
  }
}

TEST_P(HttpTransportContract, HeadBatchRequestsFailAtTheDeadline) {
  // The server holds the first request until the batch has ended, so only
  // the deadline can end it, however fast or slow this machine is (a batch
  // that waited past its deadline would get the answer the server gives
  // after 20 s). The second is answered at once, long before the deadline.
  const std::string key = FreshKey("held");
  const std::string held = http_ + "/held/" + key;
  std::map<size_t, HttpHeadBatch::Done> all;
  {
    auto batch = transport_->NewHeadBatch(2, Clock::now() + std::chrono::seconds(5));
    ASSERT_NE(batch, nullptr);
    batch->Add(1, held);
    batch->Add(2, http_ + "/length/5");
    all = WaitForAll(*batch);
  }
  // Lets the held request go; the server tells whether it had arrived.
  EXPECT_EQ(Body(http_ + "/gate-open/" + key), "1") << "the held request went out and was cut at the deadline";
  ASSERT_EQ(all.size(), 2u);
  EXPECT_FALSE(all[1].answered) << "the batch waited for the held answer";
  EXPECT_TRUE(Contains(all[1].failure, FromUtf8(held))) << ToUtf8(all[1].failure);
  EXPECT_TRUE(all[2].answered) << ToUtf8(all[2].failure);
  EXPECT_EQ(all[2].head.contentLength, 5);
}

// --- The client over the transport ------------------------------------------

// --- Limits, the body's end, and exchanges side by side ---------------------

// Where the server's /big-head/, /overrun/ or /drip/ answer of `key` stands:
// "<state> <body bytes sent>" (tests/server/testserver.py).
std::string AnswerEnd(HttpTransport& transport, const std::string& origin, const std::string& key) {
  StringSink sink;
  transport.Exchange(HttpMethod::Get, origin + "/answer-end/" + key, [&sink](const HttpHead&) { return &sink; });
  return sink.text;
}

// The bytes an /answer-end/ report says were sent ("gone 6291456": 6291456).
uint64_t SentBytes(const std::string& report) {
  const size_t space = report.find(' ');
  return space == std::string::npos ? UINT64_MAX : std::strtoull(report.c_str() + space + 1, nullptr, 10);
}

// A body that goes on moving until the client hangs up (/drip/: until its
// gate opens, which only the test does, after the exchange; the server's
// own bound is a minute), fetched by a transport of its own with `request`.
// That the exchange ended while the body still came is the server's
// record, "gone": a transport that waited for the end would leave the
// answer "running", to be "released" by the gate opened at the end.
// `stallSeconds`: the stall rule's window for the transport under test
// alone; the observer keeps the usual one, as its answer waits while the
// server sees the client go (seconds under a loaded emulator).
void ExpectAMovingBodyEnds(const std::string& origin, const HttpRequest& request, const std::string& key,
                           const Text& words, const char* stallSeconds = nullptr) {
  PatternSink sink;
  const Error error = [&] {
    std::optional<ScopedVariable> limit;
    if (stallSeconds != nullptr) limit.emplace("VELMORA_TEST_STALL_SECONDS", stallSeconds);
    auto transport = NewTransportUnderTest();
    // Once the transport is gone, so is every connection it had.
    return CaughtError([&] { transport->Exchange(request, [&sink](const HttpHead&) { return &sink; }); });
  }();
  ExpectNetworkFailure(error, request.url);
  EXPECT_TRUE(Contains(error.Message(), words)) << error.what();
  EXPECT_EQ(sink.wrong, 0u);
  auto observer = NewTransportUnderTest();
  const std::string end = AnswerEnd(*observer, origin, key);
  EXPECT_TRUE(StartsWith(FromUtf8(end), u"gone ")) << "ended while the body still came: " << end;
  EXPECT_LE(sink.offset, SentBytes(end)) << end;
  StringSink opened;
  observer->Exchange(HttpMethod::Get, origin + "/gate-open/" + key, [&opened](const HttpHead&) { return &opened; });
  EXPECT_EQ(opened.text, "1") << "the request went out once";
}

TEST_P(HttpTransportContract, ATrickleFailsByTheStallRule) {
  // Three bytes a second: fewer than 1 KiB in the window (2 s here) ends
  // it, though bytes keep coming.
  const std::string key = FreshKey("trickle");
  ExpectAMovingBodyEnds(http_, {HttpMethod::Get, http_ + "/drip/" + key + "/1,333", {}, std::nullopt}, key,
                        u"fewer than 1024 bytes in 2 seconds", "2");
}

TEST_P(HttpTransportContract, TheDeadlineEndsAnExchangeThatStillMoves) {
  // 10 KB a second, far above the stall rule; the exchange may last one.
  const std::string key = FreshKey("deadline");
  ExpectAMovingBodyEnds(
      http_, {HttpMethod::Get, http_ + "/drip/" + key + "/2000,200", {}, Clock::now() + std::chrono::seconds(1)}, key,
      u"time allowed");
}

TEST_P(HttpTransportContract, TheDeadlineEndsAWaitForBytes) {
  // 20000 bytes, then nothing until a gate that only this test opens, after
  // the exchange (the server's own bound: 20 s, when the rest would come):
  // the wait for the next bytes ends at the deadline, and the stall rule
  // (a minute) plays no part. The deadline is the exchange's bound, far past
  // the first bytes' arrival (milliseconds over loopback).
  const std::string key = FreshKey("deadline-wait");
  const std::string url = http_ + "/fault/100000?key=" + key + "&gate=" + key + "&gateat=20000";
  PatternSink sink;
  HttpRequest request{HttpMethod::Get, url, {}, Clock::now() + std::chrono::seconds(5)};
  const Error error = CaughtError([&] { transport_->Exchange(request, [&sink](const HttpHead&) { return &sink; }); });
  ExpectNetworkFailure(error, url);
  EXPECT_TRUE(Contains(error.Message(), u"time allowed")) << error.what();
  EXPECT_EQ(sink.offset, 20000u);
  EXPECT_EQ(sink.wrong, 0u);
  // The server had sent the 20000 bytes and was held at its gate.
  EXPECT_EQ(Body(http_ + "/gate-open/" + key), "1") << "the answer waited at its gate when the exchange ended";
}

struct BodyEndCase {
  const char* name;
  const char* path;
  HttpMethod method;
  bool endsWithConnection;
};

TEST_P(HttpTransportContract, TheHeadSaysWhetherOnlyTheConnectionEndsTheBody) {
  const BodyEndCase cases[] = {
      {"Length", "/bytes/1000", HttpMethod::Get, false},
      {"NoLengthNoChunks", "/fault/1000?length=none", HttpMethod::Get, true},
      {"HeadOfNoLength", "/no-length", HttpMethod::Head, false},
      {"NoContent", "/status/204", HttpMethod::Get, false},
  };
  for (const BodyEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    PatternSink sink;
    // HTTP/2 frames every body: only the end of its stream ends it.
    EXPECT_EQ(Exchange(c.method, http_ + c.path, &sink).endsWithConnection, c.endsWithConnection && !Http2());
  }
}

TEST_P(HttpTransportContract, AChunkedBodyCutShortIsNeverVouchedFor) {
  PatternSink whole;
  Exchange(HttpMethod::Get, http_ + "/fault/300000?length=chunked&drip=70000,0", &whole);
  EXPECT_EQ(whole.offset, 300000u);
  EXPECT_EQ(whole.wrong, 0u);
  // Cut before the last chunk: a failure where the transport sees it, and
  // otherwise a body the head does not vouch for.
  const std::string cut = http_ + "/fault/300000?length=chunked&cut=100000&key=" + FreshKey("chunked-cut");
  PatternSink part;
  HttpHead head;
  bool failed = false;
  try {
    head = Exchange(HttpMethod::Get, cut, &part);
  } catch (const Error& error) {
    failed = true;
    ExpectNetworkFailure(error, cut);
  }
  EXPECT_TRUE(failed || head.endsWithConnection) << "a cut body handed over as whole";
  EXPECT_LE(part.offset, 100000u);
}

TEST_P(HttpTransportContract, AHeadThatComesLateIsWaitedFor) {
  // The server answers after 2.5 s: longer than a beat of Waiting, far
  // shorter than the stall rule.
  StringSink sink;
  const HttpHead head = Exchange(HttpMethod::Get, http_ + "/sized/1000/delay=2500/late.zip", &sink);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(sink.text, std::string(1000, 'x'));
}

// --- Answers that break the protocol's rules --------------------------------

TEST_P(HttpTransportContract, AHeaderBlockPastTheLimitEndsTheExchangeAtTheHeaders) {
  // About 1 MB of header fields; the body waits at a gate that only this
  // test opens, after the exchange has ended: a transport that waited for
  // the body would find the answer "timed-out" after the server's 20 s.
  const std::string key = FreshKey("big-head");
  const std::string url = http_ + "/big-head/1000000/" + key;
  int heads = 0;
  StringSink sink;
  const Error error = CaughtError([&] {
    transport_->Exchange(HttpMethod::Get, url, [&](const HttpHead&) {
      ++heads;
      return &sink;
    });
  });
  ExpectNetworkFailure(error, url);
  EXPECT_EQ(heads, 0) << "no head is handed over past the limit";
  EXPECT_EQ(sink.writes, 0);
  auto observer = NewTransportUnderTest();
  const std::string end = AnswerEnd(*observer, http_, key);
  EXPECT_TRUE(StartsWith(FromUtf8(end), u"held ") || StartsWith(FromUtf8(end), u"gone "))
      << "the exchange ended at the headers, not at the body: " << end;
  StringSink opened;
  observer->Exchange(HttpMethod::Get, http_ + "/gate-open/" + key, [&opened](const HttpHead&) { return &opened; });
  EXPECT_EQ(opened.text, "1") << "the request reached the gate";
  // The transport serves the next exchange.
  EXPECT_NE(Body(http_ + "/page").find("velmora test page"), std::string::npos);
}

struct OverrunCase {
  const char* name;
  HttpMethod method;
};
void PrintTo(const OverrunCase& c, std::ostream* out) { *out << c.name; }

const OverrunCase kOverrunCases[] = {
    {"Get", HttpMethod::Get},
    {"Head", HttpMethod::Head},
};

// A body past the Content-Length of 100000, and any body on a HEAD answer,
// up to 1 GiB of it. HTTP/2 frames every body, so there a body past its
// length is a failure of the stream (a HEAD answer ends at its head, or
// fails at the DATA behind it); over HTTP/1.1 the length (and a HEAD answer's head) ends the
// answer, and the bytes after it are never read as this answer or the next.
class Overrun : public HttpTransportBase,
                public ::testing::WithParamInterface<std::tuple<Protocol, OverrunCase>> {
 protected:
  Overrun()
      : HttpTransportBase(OriginOf(std::get<0>(GetParam()).origin, std::get<0>(GetParam()).portVariable)) {}
  void SetUp() override {
    HttpTransportBase::SetUp();
    if (HasFatalFailure()) return;
    const Protocol& protocol = std::get<0>(GetParam());
    ASSERT_NE(std::getenv(protocol.portVariable), nullptr) << "set " << protocol.portVariable;
    if (protocol.offersHttp2 && std::getenv("VELMORA_TEST_CA_TRUSTED") == nullptr) {
      GTEST_SKIP() << "the test authority is not trusted in this run (needs root for the private CA bundle)";
    }
  }
  bool Http2() const { return std::get<0>(GetParam()).offersHttp2 && testing_support::TransportSpeaksHttp2(); }
};

constexpr int64_t kOverrunLength = 100000;
// What the server may have sent by the time the client stopped it: its
// queue, the socket buffers and the flow-control windows in between, far
// below the 1 GiB the server would send to a client that went on reading.
constexpr uint64_t kOverrunSentBound = 128ull << 20;

TEST_P(Overrun, EndsTheAnswerOnTheProtocolsTerms) {
  const HttpMethod method = std::get<1>(GetParam()).method;
  const std::string key = FreshKey("overrun");
  const std::string url = http_ + "/overrun/" + std::to_string(kOverrunLength) + "/" + key;
  auto transport = NewTransportUnderTest();
  PatternSink sink;
  int heads = 0;
  std::optional<HttpHead> head;
  std::optional<Error> error;
  try {
    head = transport->Exchange(method, url, [&](const HttpHead& h) {
      ++heads;
      EXPECT_EQ(h.contentLength, kOverrunLength);
      return &sink;
    });
  } catch (const Error& e) {
    error = e;
  }
  EXPECT_LE(heads, 1);
  EXPECT_EQ(sink.wrong, 0u);
  if (Http2() && method == HttpMethod::Head) {
    // A HEAD answer ends at its head: libcurl may be done with the stream
    // before the DATA behind it comes (and reset it), or meet that DATA
    // first and fail the stream. Which comes first is libcurl's, not ours;
    // either way no byte of it is a body (below).
    if (error.has_value()) {
      ExpectNetworkFailure(*error, url);
    } else {
      ASSERT_TRUE(head.has_value());
      EXPECT_EQ(head->contentLength, kOverrunLength);
    }
  } else if (Http2()) {
    ASSERT_TRUE(error.has_value()) << "bytes past the frame's end were taken as an answer";
    ExpectNetworkFailure(*error, url);
    EXPECT_LE(sink.offset, static_cast<uint64_t>(kOverrunLength)) << "the sink got more than the length";
  } else {
    ASSERT_FALSE(error.has_value()) << error->what();
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->contentLength, kOverrunLength);
    EXPECT_EQ(sink.offset, method == HttpMethod::Get ? static_cast<uint64_t>(kOverrunLength) : 0u);
  }
  if (method == HttpMethod::Head) {
    EXPECT_EQ(sink.writes, 0) << "a HEAD answer has no body";
  }
  // The bytes after the answer are not read as the next one.
  StringSink page;
  transport->Exchange(HttpMethod::Get, http_ + "/page", [&page](const HttpHead&) { return &page; });
  EXPECT_NE(page.text.find("velmora test page"), std::string::npos) << page.text.substr(0, 200);
  // Once the transport is gone, so is every connection it had: the server
  // tells how far it got.
  transport.reset();
  const std::string end = AnswerEnd(*transport_, http_, key);
  EXPECT_TRUE(StartsWith(FromUtf8(end), u"gone ")) << end;
  EXPECT_LT(SentBytes(end), kOverrunSentBound) << end;
  std::cout << "[ measured ] " << std::get<0>(GetParam()).name << " " << std::get<1>(GetParam()).name
            << ": the server sent " << SentBytes(end) << " body bytes before the client stopped it; the sink got "
            << sink.offset << (error ? "; " + ToUtf8(error->Message()) : std::string()) << "\n";
}

INSTANTIATE_TEST_SUITE_P(Table, Overrun, ::testing::Combine(::testing::ValuesIn(kProtocols), ::testing::ValuesIn(kOverrunCases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

// --- Waiting for bytes, and Cancel meanwhile ---------------------------------

// Counts the calls of Waiting and stops the exchange at the third one after
// `stopAfter` bytes have arrived: a host's Cancel during a stall.
class CancellingSink : public PatternSink {
 public:
  explicit CancellingSink(uint64_t stopAfter) : stopAfter_(stopAfter) {}
  void Waiting() override {
    ++waits;
    if (offset >= stopAfter_ && ++waitsAfter == 3) throw Error(ErrorKind::Cancelled, u"cancelled while waiting");
  }
  int waits = 0;
  int waitsAfter = 0;

 private:
  uint64_t stopAfter_;
};

TEST_P(HttpTransportContract, WaitingIsToldDuringAStallAndCanCancelIt) {
  // 20000 bytes, then nothing until the gate opens, which only this test
  // does, after the exchange has ended (the server would go on after 20 s,
  // and the exchange then end without an error).
  const std::string gate = FreshKey("waiting-gate");
  const std::string key = FreshKey("waiting");
  const std::string url = http_ + "/fault/100000?key=" + key + "&gate=" + gate + "&gateat=20000&etag=none";
  CancellingSink sink(20000);
  const Error error = CaughtError([&] { Exchange(HttpMethod::Get, url, &sink); });
  EXPECT_EQ(error.Message(), u"cancelled while waiting");
  ExpectKind(error, ErrorKind::Cancelled);
  EXPECT_EQ(sink.waitsAfter, 3) << "Waiting was told during the stall, again and again";
  EXPECT_EQ(sink.offset, 20000u);
  EXPECT_EQ(sink.wrong, 0u);
  // The server is still held at its gate: the exchange ended without
  // waiting for it to send again.
  EXPECT_EQ(Body(http_ + "/fault-sent/" + key), "20000") << "the Cancel was answered only once bytes came";
  Body(http_ + "/gate-open/" + gate);
  // The transport serves the next exchange.
  EXPECT_NE(Body(http_ + "/page").find("velmora test page"), std::string::npos);
}

// Runs one more exchange from inside its first write, as a host that calls
// back into the plugin from its progress callback does.
class NestingSink : public PatternSink {
 public:
  explicit NestingSink(std::function<void()> inner) : inner_(std::move(inner)) {}
  void Write(const char* data, size_t size) override {
    PatternSink::Write(data, size);
    if (inner_) std::exchange(inner_, nullptr)();
  }

 private:
  std::function<void()> inner_;
};

TEST_P(HttpTransportContract, AnExchangeRunsInsideAnotherOnesSink) {
  PatternSink inner;
  NestingSink outer([&] { Exchange(HttpMethod::Get, http_ + "/bytes/3000000", &inner); });
  Exchange(HttpMethod::Get, http_ + "/bytes/5000000", &outer);
  EXPECT_EQ(inner.offset, 3000000u);
  EXPECT_EQ(outer.offset, 5000000u);
  EXPECT_EQ(inner.wrong + outer.wrong, 0u);
  // Both connections serve the next exchanges.
  EXPECT_NE(Body(http_ + "/page").find("velmora test page"), std::string::npos);
}

TEST_P(HttpTransportContract, ExchangesRunOnSeveralThreadsAtOnce) {
  constexpr int kThreads = 4;
  std::vector<PatternSink> sinks(kThreads);
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      try {
        Exchange(HttpMethod::Get, http_ + "/bytes/4000000", &sinks[i]);
      } catch (const std::exception& error) {
        failures[i] = error.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(failures[i], "") << "thread " << i;
    EXPECT_EQ(sinks[i].offset, 4000000u) << "thread " << i;
    EXPECT_EQ(sinks[i].wrong, 0u) << "thread " << i;
  }
}

class HttpClientOverTransport : public HttpTransportContract {
 protected:
  std::string ClientBody(const Text& url) {
    StringSink sink;
    client_.Get(url, [&sink](const HttpHead&) { return &sink; });
    return sink.text;
  }

  HttpClient client_{NewTransportUnderTest()};
};

TEST_P(HttpClientOverTransport, FollowsFiveRedirectsOfEveryCodeAndFailsOnTheSixth) {
  for (int code : {300, 301, 302, 303, 307, 308}) {
    for (const std::string& base : {http_ + "/redirect/", http_ + "/redirect-abs/", server_.https + "/redirect-abs/"}) {
      for (int steps = 1; steps <= 6; ++steps) {
        const Text url = FromUtf8(base + std::to_string(code) + "/" + std::to_string(steps));
        SCOPED_TRACE(ToUtf8(url));
        if (steps <= 5) {
          EXPECT_EQ(ClientBody(url), "redirect chain done");
          EXPECT_EQ(client_.Head(url).status, 200);
        } else {
          const Text message = ErrorOf([&] { client_.Head(url); });
          EXPECT_TRUE(Contains(message, u"redirect")) << ToUtf8(message);
          EXPECT_TRUE(Contains(message, FromUtf8(base + std::to_string(code) + "/1"))) << ToUtf8(message);
        }
      }
    }
  }
}

TEST_P(HttpClientOverTransport, OtherSchemesAreRefusedBeforeTheTransport) {
  for (const Text& url : {Text(u"ftp://localhost/file"), Text(u"mailto:someone@example.test")}) {
    EXPECT_TRUE(StartsWith(ErrorOf([&] { ClientBody(url); }), u"Unsupported URL")) << ToUtf8(url);
  }
}

TEST_P(HttpClientOverTransport, LinksOfADecodedPageGoOutAsBrowsersSendThem) {
  // Not valid UTF-8 and nothing declared: windows-1252, one character per
  // byte. A link's path goes out as the UTF-8 of its characters; its query
  // in the page's encoding, so the bytes the page held come back there.
  const DecodedPage decoded = DecodePage(ClientBody(FromUtf8(http_ + "/bytes-page.html")), u"text/html", SystemEnv());
  ASSERT_EQ(decoded.encoding, "windows-1252");
  const Text& text = decoded.text;
  std::vector<Text> links;
  for (size_t at = text.find(u"href=\""); at != Text::npos; at = text.find(u"href=\"", at + 1)) {
    const size_t start = at + 6;
    links.push_back(text.substr(start, text.find(u'"', start) - start));
  }
  ASSERT_EQ(links.size(), 3u);
  const char* expected[] = {
      "/echo-path/caf%C3%83%C2%A9.html?caf%C3%A9.html",
      "/echo-path/caf%C3%A9.html?caf%E9.html",
      "/echo-path/%C2%A2%E2%82%AC%C3%BF%20x.html?%A2%80%FF%20x.html",
  };
  const auto codec = NewCodec(decoded.encoding, SystemEnv());
  for (size_t i = 0; i < links.size(); ++i) {
    const Text tail = links[i].substr(links[i].rfind(u'/') + 1);
    const Text url = FromUtf8(http_) + links[i] + u"?" + tail;
    client_.RememberRequestBytes(url, EncodeUrlText(url, codec.get()));
    EXPECT_EQ(ClientBody(url), expected[i]);
  }
}

// --- Servers that end, refuse or cap their streams ---------------------------

// A listing's size batch against an HTTP/2 server that says GOAWAY mid-way,
// resets one stream, or allows one stream at a time: every request gets its
// answer, or fails alone, within the deadline.
struct StreamTroubleCase {
  const char* name;
  const char* portVariable;
  size_t resetAt;  // the request sent to /rst/ instead (kNone: none)
};
void PrintTo(const StreamTroubleCase& c, std::ostream* out) { *out << c.name; }
constexpr size_t kNone = SIZE_MAX;

const StreamTroubleCase kStreamTroubleCases[] = {
    {"GoawayMidBatch", "VELMORA_TEST_H2_GOAWAY_PORT", kNone},
    {"OneStreamAtATime", "VELMORA_TEST_H2_ONE_STREAM_PORT", kNone},
    {"StreamResetMidBatch", "VELMORA_TEST_H2_PORT", 7},
};

class StreamTrouble : public HttpTransportBase, public ::testing::WithParamInterface<StreamTroubleCase> {
 protected:
  StreamTrouble() : HttpTransportBase(OriginOf("https://localhost:", GetParam().portVariable)) {}
  void SetUp() override {
    HttpTransportBase::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(std::getenv(GetParam().portVariable), nullptr) << "set " << GetParam().portVariable;
    std::string whyNot;
    if (!testing_support::TransportTrustsTestAuthority(whyNot)) GTEST_SKIP() << whyNot;
  }
};

TEST_P(StreamTrouble, EveryRequestOfABatchIsAnsweredOrFailsAlone) {
  constexpr size_t kRequests = 40;
  std::vector<Text> urls;
  for (size_t i = 0; i < kRequests; ++i) {
    urls.push_back(FromUtf8(i == GetParam().resetAt ? http_ + "/rst/2/item-" + std::to_string(i)
                                                    : http_ + "/length/" + std::to_string(1000 + i)));
  }
  HttpClient client(NewTransportUnderTest());
  const auto answers = client.HeadAll(urls, 8, Clock::now() + std::chrono::seconds(30));
  ASSERT_EQ(answers.size(), kRequests);
  for (size_t i = 0; i < kRequests; ++i) {
    SCOPED_TRACE(i);
    if (i == GetParam().resetAt) {
      EXPECT_FALSE(answers[i].has_value()) << "a reset stream is no answer";
      continue;
    }
    ASSERT_TRUE(answers[i].has_value());
    EXPECT_EQ(answers[i]->status, 200);
    EXPECT_EQ(answers[i]->contentLength, static_cast<int64_t>(1000 + i));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, StreamTrouble, ::testing::ValuesIn(kStreamTroubleCases), test::CaseName());

INSTANTIATE_TEST_SUITE_P(Over, HttpTransportContract, ::testing::ValuesIn(kProtocols), test::CaseName());
INSTANTIATE_TEST_SUITE_P(Over, HttpClientOverTransport, ::testing::ValuesIn(kProtocols), test::CaseName());

}  // namespace
}  // namespace velmora
