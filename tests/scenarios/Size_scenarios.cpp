// Entry sizes asked by HEAD requests: several at a time, remembered, and
// the server's Last-Modified as the entry's date; over HTTP/2 as well, and
// from servers that end or cap their streams.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "ScenarioSupport.h"
#include "ScenarioTable.h"
#include "TransferSupport.h"

namespace velmora::scenarios {
namespace {

// The file time of /sized/<n>'s Last-Modified (the server's epoch plus n
// seconds), in 100 ns units since 1601.
uint64_t SizedDate(uint64_t n) { return (784111777ull + 11644473600ull + n) * 10000000ull; }

// The entry that carries the listing's own time.
const Entry* Fixed(const PluginDriver& d, const Listing& listing) { return listing.Find(d.SavePageEntry()); }

// The listing with the times of the listing itself as 0, so listings made
// at different moments compare.
std::vector<Entry> WithoutListingTime(const PluginDriver& d, const Listing& listing) {
  const Entry* dots = Fixed(d, listing);
  std::vector<Entry> entries = listing.entries;
  for (Entry& entry : entries) {
    if (dots && entry.written == dots->written) entry.created = entry.accessed = entry.written = 0;
  }
  return entries;
}

bool SameRecords(const std::vector<Entry>& a, const std::vector<Entry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].size != b[i].size || a[i].created != b[i].created ||
        a[i].accessed != b[i].accessed || a[i].written != b[i].written || a[i].attributes != b[i].attributes) {
      return false;
    }
  }
  return true;
}

Listing SizedPage(PluginDriver& d, const U16& url, const std::string& extraSetting) {
  WriteBytes(d.ModuleDir() / "velmora.ini", "GetSizeExtensions=.zip\r\n" + extraSetting);
  if (!d.Load()) return Listing();
  Listing page = Visit(d, url);
  d.Unload();
  return page;
}
Listing SizedPage(PluginDriver& d, const TestServer& s, const std::string& extraSetting) {
  return SizedPage(d, s.Http("/site/sized.htm"), extraSetting);
}

// The TLS listeners' certificates come from the test authority, which the
// runner adds to the system bundle the module reads (a private namespace).
bool TestAuthorityTrusted() { return std::getenv("VELMORA_TEST_CA_TRUSTED") != nullptr; }

void OneOrEightInFlightGiveTheSameRecords(PluginDriver& d, const TestServer& s) {
  const Listing serial = SizedPage(d, s, "SizeQueriesInFlight=1\r\n");
  const Listing parallel = SizedPage(d, s, "");
  ASSERT_TRUE(serial.valid);
  ASSERT_TRUE(parallel.valid);
  EXPECT_TRUE(SameRecords(WithoutListingTime(d, serial), WithoutListingTime(d, parallel)));

  const Entry* dots = Fixed(d, parallel);
  ASSERT_NE(dots, nullptr);
  const auto check = [&](const U16& name, uint64_t size, uint64_t written) {
    const Entry* entry = parallel.Find(name);
    ASSERT_NE(entry, nullptr) << Utf8(name);
    EXPECT_EQ(entry->size, size) << Utf8(name);
    EXPECT_EQ(entry->written, written) << Utf8(name);
    EXPECT_EQ(entry->created, written) << Utf8(name);
    EXPECT_EQ(entry->accessed, written) << Utf8(name);
  };
  // The server's Last-Modified becomes the date of a sized entry.
  check(u"/sized/1500/-/dated.zip", 1500, SizedDate(1500));
  check(u"/sized/3600/-/a.ZIP", 3600, SizedDate(3600));
  // Without one, and for every failure, the listing's own time stays.
  check(u"/sized/2500/date=none/undated.zip", 2500, dots->written);
  // A server refusing HEAD answers with an empty body: size 0.
  check(u"/sized/300/head=405/refused.zip", 0, dots->written);
  check(u"/sized/400/head=501/unsupported.zip", 0, dots->written);
  check(u"http://127.0.0.1:9/unreachable.zip", 0, dots->written);
  check(u"/sized/10/-/notes.txt", 100, dots->written);
}

// HEAD request lines of the server's log that name `key`.
size_t HeadsFor(const TestServer& s, const std::string& key) {
  std::ifstream log(s.requestLog, std::ios::binary);
  size_t count = 0;
  for (std::string line; std::getline(log, line);) {
    if (line.rfind("HEAD ", 0) == 0 && line.find(key) != std::string::npos) ++count;
  }
  return count;
}

void RememberedSizesSendNoRequest(PluginDriver& d, const TestServer& s) {
  if (s.requestLog.empty()) GTEST_SKIP() << "the test server keeps no request log";
  WriteBytes(d.ModuleDir() / "velmora.ini", "GetSizeExtensions=.zip\r\n");
  ASSERT_TRUE(d.Load());
  const std::string key = FreshKey("remembered");
  const U16 url = s.Http("/sizes/20/-/" + key + ".htm");
  const Listing first = Visit(d, url);
  EXPECT_EQ(HeadsFor(s, key), 20u);
  // The same page again, and the other way into it: no size is asked again.
  const Listing again = d.List(kRoot + url);
  const Listing visited = Visit(d, url);
  EXPECT_EQ(HeadsFor(s, key), 20u);
  EXPECT_TRUE(SameRecords(WithoutListingTime(d, first), WithoutListingTime(d, again)));
  EXPECT_TRUE(SameRecords(WithoutListingTime(d, first), WithoutListingTime(d, visited)));
  const Entry* entry = again.Find(u"/sized/1007/-/" + U(key) + u"-7.zip");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->size, 1007u);
  EXPECT_EQ(entry->written, SizedDate(1007));
}

void SlowSizeCountsAsZeroWithinTheLimit(PluginDriver& d, const TestServer& s) {
  const StallLimit limit(2);
  WriteBytes(d.ModuleDir() / "velmora.ini", "GetSizeExtensions=.zip\r\n");
  ASSERT_TRUE(d.Load());
  const std::string key = FreshKey("slow");
  // A page of one file whose size answer waits at a gate that only this
  // test opens, once the listing is back (the server's own bound: a
  // minute). A listing that waited for the answer would get its size.
  const auto start = std::chrono::steady_clock::now();
  const Listing page = Visit(d, s.Http("/sizes/1/gate=" + key + "/" + key + ".htm"));
  const auto waited = std::chrono::steady_clock::now() - start;
  const std::optional<std::string> arrived = GetFromTestServer(s.http, "/gate-open/" + key);
  ASSERT_TRUE(arrived.has_value()) << "the server did not open gate " << key;
  EXPECT_EQ(*arrived, "1") << "the size was asked once, and held for the limit, not for the answer";
  const Entry* slow = page.Find(u"/sized/1000/gate=" + U(key) + u"/" + U(key) + u"-0.zip");
  ASSERT_NE(slow, nullptr);
  EXPECT_EQ(slow->size, 0u);
  ASSERT_NE(Fixed(d, page), nullptr);
  EXPECT_EQ(slow->written, Fixed(d, page)->written);
  std::cout << "[ measured ] a size answer held at its gate: the listing came back after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms\n";
}

// The same page over HTTP/2 (where the platform speaks it; over TLS all
// the same where not) gives the records HTTP/1.1 gives.
void Http2GivesTheSameRecords(PluginDriver& d, const TestServer& s) {
  if (!TestAuthorityTrusted()) GTEST_SKIP() << "the test authority is not in the system bundle of this run (no private namespace)";
  ASSERT_NE(s.h2, 0) << "VELMORA_TEST_H2_PORT is not set";
  const Listing plain = SizedPage(d, s, "");
  const Listing multiplexed = SizedPage(d, s.OnTls(s.h2, "/site/sized.htm"), "");
  ASSERT_TRUE(plain.valid);
  ASSERT_TRUE(multiplexed.valid);
  EXPECT_TRUE(SameRecords(WithoutListingTime(d, plain), WithoutListingTime(d, multiplexed)));
  const Entry* dated = multiplexed.Find(u"/sized/1500/-/dated.zip");
  ASSERT_NE(dated, nullptr);
  EXPECT_EQ(dated->size, 1500u);
}

// Servers that say GOAWAY every third request, or allow one stream at a
// time: every entry of a page of 40 still gets its size.
void Http2ServersThatEndOrCapStreamsAnswerEveryEntry(PluginDriver& d, const TestServer& s) {
  if (!TestAuthorityTrusted()) GTEST_SKIP() << "the test authority is not in the system bundle of this run (no private namespace)";
  ASSERT_NE(s.h2Goaway, 0) << "VELMORA_TEST_H2_GOAWAY_PORT is not set";
  ASSERT_NE(s.h2OneStream, 0) << "VELMORA_TEST_H2_ONE_STREAM_PORT is not set";
  for (const int port : {s.h2Goaway, s.h2OneStream}) {
    SCOPED_TRACE(port == s.h2Goaway ? "GOAWAY" : "one stream");
    const std::string key = FreshKey("streams");
    const Listing page = SizedPage(d, s.OnTls(port, "/sizes/40/-/" + key + ".htm"), "");
    ASSERT_TRUE(page.valid);
    for (int i = 0; i < 40; ++i) {
      const Entry* entry = page.Find(u"/sized/" + U(std::to_string(1000 + i)) + u"/-/" + U(key) + u"-" +
                                     U(std::to_string(i)) + u".zip");
      ASSERT_NE(entry, nullptr) << i;
      EXPECT_EQ(entry->size, static_cast<uint64_t>(1000 + i)) << i;
    }
  }
}

}  // namespace

void AddSizeScenarios(std::vector<Scenario>& table) {
  table.push_back({"SizesOneOrEightInFlightGiveTheSameRecords", &OneOrEightInFlightGiveTheSameRecords});
  table.push_back({"SizesRememberedSendNoRequest", &RememberedSizesSendNoRequest});
  table.push_back({"SizesSlowAnswerCountsAsZeroWithinTheLimit", &SlowSizeCountsAsZeroWithinTheLimit});
  table.push_back({"SizesOverHttp2GiveTheSameRecords", &Http2GivesTheSameRecords});
  table.push_back(
      {"SizesPastGoawayAndAOneStreamCapAnswerEveryEntry", &Http2ServersThatEndOrCapStreamsAnswerEveryEntry});
}

}  // namespace velmora::scenarios
