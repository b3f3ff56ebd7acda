// Answers that break the protocol's rules, met as a user meets them, over
// the TLS listener that offers HTTP/2 (HTTP/1.1 over TLS where the module's
// transport does not speak HTTP/2, as Wine's WinHTTP): a header block of
// 1 MB, and a body past the length of a HEAD answer. Each call returns, the
// user hears of it once where the system tells failures at all, and the
// server's own record of the answer (/answer-end/) shows that the module
// stopped it early: no clock decides.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "ScenarioSupport.h"
#include "ScenarioTable.h"
#include "TransferSupport.h"

namespace velmora::scenarios {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool TestAuthorityTrusted() { return std::getenv("VELMORA_TEST_CA_TRUSTED") != nullptr; }

// What the server may have sent of an /overrun/ answer by the time the
// module stopped it: its queue, the socket buffers and the flow-control
// windows in between, far below the 1 GiB it sends a client that reads on.
constexpr uint64_t kOverrunSentBound = 128ull << 20;
constexpr uint64_t kOverrunLength = 100000;

// The body bytes an /answer-end/ report says went out ("gone 6291456").
uint64_t SentBytes(const std::string& report) {
  const size_t space = report.find(' ');
  return space == std::string::npos ? UINT64_MAX : std::strtoull(report.c_str() + space + 1, nullptr, 10);
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The next page of the same site lists as ever: the bytes the server sent
// past an answer are read as no answer, and a connection they spoilt is
// left (so the server sees it go; a connection kept for later would hold
// its answer "running").
void ExpectTheSiteListsOn(PluginDriver& d, const TestServer& s) {
  const Listing next = Visit(d, s.OnTls(s.h2, "/site/index.htm"));
  EXPECT_TRUE(next.valid);
  EXPECT_NE(next.Find(u"about.htm"), nullptr) << "the site's next page lists";
}

long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A header block of about 1 MB, whose body waits at a gate that only this
// test opens, and only after the module's call has returned: a module that
// waited for the body would leave the answer "released" or "timed-out"
// (after the server's 20 s), never "held" or "gone".
void HeaderBlockOfAMegabyteEndsAtTheHeadersWithOneMessage(PluginDriver& d, const TestServer& s) {
  if (!TestAuthorityTrusted()) GTEST_SKIP() << "the test authority is not in the system bundle of this run (no private namespace)";
  ASSERT_NE(s.h2, 0) << "VELMORA_TEST_H2_PORT is not set";
  ASSERT_TRUE(d.Load());
  const U16 page = s.OnTls(s.h2, "/site/index.htm");
  ASSERT_TRUE(Visit(d, page).valid);
  const fs::path out = d.ScratchDir();
  struct Way {
    const char* name;
    bool copy;  // else the address typed at [Connect]
  };
  for (const Way way : {Way{"Connect", false}, Way{"Copy", true}}) {
    SCOPED_TRACE(way.name);
    const std::string key = FreshKey(std::string("big-head-") + way.name);
    const std::string link = "/big-head/1000000/" + key;
    d.ClearRecords();
    const Clock::time_point start = Clock::now();
    if (way.copy) {
      EXPECT_EQ(d.GetFile(kRoot + page + u"\\" + U(link), d.HostPath(out / key)), kFileReadError);
      EXPECT_FALSE(fs::exists(out / key)) << "nothing is written of an answer without a head";
    } else {
      EXPECT_EQ(ConnectTo(d, s.OnTls(s.h2, link)).result, kExecOk) << "the plugin has said it: the host adds nothing";
    }
    const long long took = MillisecondsSince(start);
    const std::vector<Request> messages = Messages(d);
    ASSERT_EQ(messages.size(), 1u) << MessageTexts(d);
    EXPECT_EQ(messages[0].title, u"");
    EXPECT_NE(Utf8(messages[0].text).find(link), std::string::npos) << "the message names the address: "
                                                                     << Utf8(messages[0].text);
    const std::string end = s.AnswerEnd(key);
    EXPECT_TRUE(StartsWith(end, "held ") || StartsWith(end, "gone "))
        << "the exchange ended at the headers, not at the body: " << end;
    // How many requests of `key` reached the gate. libcurl sends a request
    // once more on a fresh connection when a kept one failed before it
    // counted a byte of the answer, which its HTTP/2 header buffer (128 KiB)
    // does while the block still comes in: at most twice.
    const std::optional<std::string> arrived = GetFromTestServer(s.http, "/gate-open/" + key);
    ASSERT_TRUE(arrived.has_value()) << "the server did not open gate " << key;
    EXPECT_TRUE(*arrived == "1" || *arrived == "2") << "requests at the gate: " << *arrived;
    std::cout << "[ measured ] a 1 MB header block, " << way.name << " over "
              << (d.SpeaksHttp2() ? "HTTP/2" : "HTTP/1.1 over TLS") << ": the call returned after " << took
              << " ms after " << *arrived << " request(s); the answer stood \"" << end << "\"; "
              << Utf8(messages[0].text) << "\n";
  }
  d.Unload();
}

// A page whose one link is sized by a HEAD request, and the HEAD answer
// goes on with its body: up to 1 GiB past its length, over HTTP/2 as DATA
// frames on the HEAD answer's stream. A size query says nothing to the user
// (a failed one is a size of 0); the copy of that entry, the same answer
// to a GET, fails with one message over HTTP/2 and, over HTTP/1.1, takes the
// length and leaves the rest unread.
void BodyPastAHeadAnswersLengthIsNotTaken(PluginDriver& d, const TestServer& s) {
  if (!TestAuthorityTrusted()) GTEST_SKIP() << "the test authority is not in the system bundle of this run (no private namespace)";
  if (s.requestLog.empty()) GTEST_SKIP() << "the test server keeps no request log";
  ASSERT_NE(s.h2, 0) << "VELMORA_TEST_H2_PORT is not set";
  const bool http2 = d.SpeaksHttp2();
  const char* protocol = http2 ? "HTTP/2" : "HTTP/1.1 over TLS";
  WriteBytes(d.ModuleDir() / "velmora.ini", "GetSizeExtensions=.zip\r\n");
  const std::string key = FreshKey("overrun") + ".zip";
  const std::string link = "/overrun/" + std::to_string(kOverrunLength) + "/" + key;
  const U16 page = s.OnTls(s.h2, "/one-link?href=" + link);

  // The listing.
  ASSERT_TRUE(d.Load());
  d.ClearRecords();
  Clock::time_point start = Clock::now();
  const Listing listing = Visit(d, page);
  long long took = MillisecondsSince(start);
  ASSERT_TRUE(listing.valid);
  const Entry* entry = listing.Find(U(link));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->size, http2 ? 0u : kOverrunLength)
      << (http2 ? "an answer that broke the protocol gives no size"
                : "over HTTP/1.1 the head ends a HEAD answer; the bytes after it belong to nothing");
  EXPECT_TRUE(Messages(d).empty()) << MessageTexts(d);
  EXPECT_EQ(RequestsSeen(s, "HEAD " + link), 1u) << "an answer that broke the protocol is not asked again";
  ExpectTheSiteListsOn(d, s);
  d.Unload();
  std::string end = s.AnswerEnd(key);
  EXPECT_TRUE(StartsWith(end, "gone ")) << end;
  EXPECT_LT(SentBytes(end), kOverrunSentBound) << end;
  std::cout << "[ measured ] a HEAD answer with a body past its length, over " << protocol
            << ": the listing returned after " << took << " ms; the answer stood \"" << end << "\"\n";

  // The copy of that entry.
  ASSERT_TRUE(d.Load());
  const fs::path target = d.ScratchDir() / "overrun.zip";
  d.ClearRecords();
  start = Clock::now();
  const int copied = d.GetFile(kRoot + page + u"\\" + U(link), d.HostPath(target));
  took = MillisecondsSince(start);
  if (http2) {
    EXPECT_EQ(copied, kFileReadError);
    ASSERT_EQ(Messages(d).size(), 1u) << MessageTexts(d);
    EXPECT_NE(Utf8(Messages(d)[0].text).find(link), std::string::npos) << Utf8(Messages(d)[0].text);
    EXPECT_FALSE(fs::exists(target)) << "no file is made of an answer that broke the protocol";
  } else {
    EXPECT_EQ(copied, kFileOk);
    EXPECT_TRUE(Messages(d).empty()) << MessageTexts(d);
    EXPECT_TRUE(ReadBytes(target) == FaultFileBytes(kOverrunLength)) << "the length's bytes, and none after them";
  }
  // Over HTTP/2 the failure is the transport's, of the network's kind, and
  // a body that failed on its way is tried again, at most three times more;
  // every try ends early all the same (below).
  const size_t gets = RequestsSeen(s, "GET " + link);
  if (http2) {
    EXPECT_GE(gets, 1u);
    EXPECT_LE(gets, 4u);
  } else {
    EXPECT_EQ(gets, 1u) << "over HTTP/1.1 the length ends the answer: nothing to ask again";
  }
  const std::string said = MessageTexts(d);
  ExpectTheSiteListsOn(d, s);
  d.Unload();
  end = s.AnswerEnd(key);
  EXPECT_TRUE(StartsWith(end, "gone ")) << end;
  EXPECT_LT(SentBytes(end), kOverrunSentBound) << end;
  std::cout << "[ measured ] its copy over " << protocol << ": returned " << copied << " after " << took << " ms and "
            << gets << " GET(s); the last answer stood \"" << end << "\"; " << said << "\n";
}

}  // namespace

void AddHostileAnswerScenarios(std::vector<Scenario>& table) {
  table.push_back({"HostileHeaderBlockOfAMegabyteEndsAtTheHeadersWithOneMessage",
                   &HeaderBlockOfAMegabyteEndsAtTheHeadersWithOneMessage});
  table.push_back({"HostileBodyPastAHeadAnswersLengthIsNotTaken", &BodyPastAHeadAnswersLengthIsNotTaken});
}

}  // namespace velmora::scenarios
