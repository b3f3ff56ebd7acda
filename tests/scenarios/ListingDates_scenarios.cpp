// Server listings that print their dates by the server's own wall clock and
// never say its zone: Debian's Apache in India (+05:30), lighttpd in Nepal
// (+05:45) and nginx with autoindex_localtime in Brazil (-03:00), each on
// loopback over a tree of fixed dates (tests/server/zone-servers-lib.sh).
// Every date shown is the file's true time to the listing's precision; one
// listing costs one HEAD for the server's clock, the folder below none.
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "ScenarioSupport.h"
#include "ScenarioTable.h"

namespace velmora::scenarios {
namespace {

namespace fs = std::filesystem;

std::string Environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}

// One of the servers the runner started, as its environment names it.
struct ZoneServer {
  std::string name;  // APACHE, LIGHTTPD, NGINX
  int port = 0;
  fs::path log;

  static ZoneServer Named(const std::string& name) {
    ZoneServer server;
    server.name = name;
    const std::string port = Environment("VELMORA_TEST_ZONE_" + name + "_PORT");
    server.port = port.empty() ? 0 : std::atoi(port.c_str());
#if defined(_WIN32)
    server.log = fs::path("Z:" + Environment("VELMORA_TEST_ZONE_" + name + "_LOG"));  // the machine's folders
#else
    server.log = fs::path(Environment("VELMORA_TEST_ZONE_" + name + "_LOG"));
#endif
    return server;
  }
  std::string Missing() const {
    if (port != 0) return std::string();
    const std::string why = Environment("VELMORA_TEST_ZONE_" + name + "_MISSING");
    return why.empty() ? "the runner started no " + name + " server (ZONE_SERVERS)" : why;
  }
  U16 Url(const std::string& path) const { return U("http://127.0.0.1:" + std::to_string(port) + path); }
  // How many requests its log holds that begin with `request` ("HEAD /pub/").
  // lighttpd's log holds each request's head: its request line after "rqst: ".
  size_t Logged(const std::string& request) const {
    size_t count = 0;
    std::ifstream in(log);
    EXPECT_TRUE(in) << "no log at " << log.string();
    for (std::string line; std::getline(in, line);) {
      const size_t head = line.find("rqst: ");
      const std::string seen = head == std::string::npos ? line : line.substr(head + 6);
      count += seen.rfind(request, 0) == 0 ? 1 : 0;
    }
    return count;
  }
};

// The tree's entries and their true times (seconds since 1970, UTC), as
// zone-servers-lib.sh stamps them.
struct TreeEntry {
  const char16_t* name;
  long long unixSeconds;
};
const TreeEntry kPub[] = {
    {u"alpha.txt", 1614834367},  // 2021-03-04 05:06:07
    {u"beta.bin", 1699833539},   // 2023-11-12 23:58:59: the next day east of UTC
    {u"gamma.dat", 1709165420},  // 2024-02-29 00:10:20: the day before west of it
    {u"docs", 1654084830},       // 2022-06-01 12:00:30, a folder
};
const TreeEntry kDocs[] = {{u"inner.txt", 1657271411}};  // 2022-07-08 09:10:11

std::string AsText(long long unixSeconds) {
  const time_t seconds = static_cast<time_t>(unixSeconds);
  const tm* utc = std::gmtime(&seconds);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", utc);
  return text;
}

long long UnixSecondsOf(uint64_t fileTime) { return static_cast<long long>(fileTime / 10000000ULL) - 11644473600LL; }

// Each entry's date, cut to the listing's step, against its true time cut
// the same way.
void ExpectTrueDates(const Listing& listing, const TreeEntry* entries, size_t count, long long step) {
  for (size_t i = 0; i < count; ++i) {
    const TreeEntry& e = entries[i];
    SCOPED_TRACE(Utf8(e.name));
    const Entry* entry = listing.Find(e.name);
    ASSERT_NE(entry, nullptr) << "not listed";
    const long long shown = UnixSecondsOf(entry->written);
    EXPECT_EQ(AsText(shown / step * step), AsText(e.unixSeconds / step * step))
        << "shown " << AsText(shown) << ", the file's time " << AsText(e.unixSeconds);
  }
}

struct ZoneCase {
  const char* server;
  long long step;  // seconds its listing cuts times to
};

void ListingShowsTrueDates(PluginDriver& d, const ZoneCase& c) {
  const ZoneServer server = ZoneServer::Named(c.server);
  if (!server.Missing().empty()) GTEST_SKIP() << server.Missing();
  ASSERT_TRUE(d.Load());
  const U16 pub = server.Url("/pub/");
  const Listing listing = Visit(d, pub);
  ASSERT_TRUE(listing.valid) << MessageTexts(d);
  ExpectTrueDates(listing, kPub, std::size(kPub), c.step);
  EXPECT_EQ(server.Logged("GET /pub/ "), 1u);
  EXPECT_EQ(server.Logged("HEAD /pub/"), 1u) << "one file asked for the server's clock";

  // The folder below: dated by the offset learnt, nothing more asked.
  const Listing docs = d.List(kRoot + pub + u"\\docs");
  ASSERT_TRUE(docs.valid) << MessageTexts(d);
  ExpectTrueDates(docs, kDocs, std::size(kDocs), c.step);
  EXPECT_EQ(server.Logged("GET /pub/docs/ "), 1u);
  EXPECT_EQ(server.Logged("HEAD /pub/"), 1u) << "the folder below asks nothing for the clock";
  EXPECT_TRUE(Messages(d).empty()) << MessageTexts(d);
  d.Unload();
}

void ApacheInIndia(PluginDriver& d, const TestServer&) { ListingShowsTrueDates(d, {"APACHE", 60}); }
void LighttpdInNepal(PluginDriver& d, const TestServer&) { ListingShowsTrueDates(d, {"LIGHTTPD", 1}); }
void NginxLocalTimeInBrazil(PluginDriver& d, const TestServer&) { ListingShowsTrueDates(d, {"NGINX", 60}); }

}  // namespace

void AddListingDateScenarios(std::vector<Scenario>& table) {
  table.push_back({"ListingDatesApacheInIndia", ApacheInIndia});
  table.push_back({"ListingDatesLighttpdInNepal", LighttpdInNepal});
  table.push_back({"ListingDatesNginxLocalTimeInBrazil", NginxLocalTimeInBrazil});
}

}  // namespace velmora::scenarios
