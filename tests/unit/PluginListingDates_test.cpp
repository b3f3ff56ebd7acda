// The plugin object in this process: the dates of server listings that print
// the server's wall clock without its zone, moved to UTC by the server's
// offset, learnt from one HEAD of the listing's oldest file (or from the
// size requests' answers), remembered per server; and what stays as
// printed where that cannot be learnt.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/CaseNames.h"
#include "tests/support/PluginTest.h"

namespace velmora::testing_support {
namespace {

// A file time of a UTC calendar time, by the C library.
uint64_t Utc(int year, int month, int day, int hour, int minute, int second = 0) {
  tm utc{};
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  utc.tm_sec = second;
  return static_cast<uint64_t>(::timegm(&utc) + 11644473600LL) * 10000000ULL;
}

uint64_t Written(const wfx::FindDataW& r) {
  return (uint64_t{r.ftLastWriteTime.dwHighDateTime} << 32) | r.ftLastWriteTime.dwLowDateTime;
}

std::string Shown(uint64_t ticks) {
  const time_t seconds = static_cast<time_t>(ticks / 10000000ULL) - 11644473600LL;
  tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  return text;
}

std::string Fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(VELMORA_TESTS_DIR) / "fixtures" / "listings" / name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// One row of an nginx autoindex page: the name ("x/" for a folder) and the
// date as the server printed it.
struct Row {
  std::string name;
  std::string printed;
};
std::string NginxPage(const std::string& path, const std::vector<Row>& rows) {
  std::string page = "<html>\r\n<head><title>Index of " + path + "</title></head>\r\n<body>\r\n<h1>Index of " + path +
                     "</h1><hr><pre><a href=\"../\">../</a>\r\n";
  for (const Row& row : rows) {
    const std::string size = row.name.back() == '/' ? "-" : "12";
    page += "<a href=\"" + row.name + "\">" + row.name + "</a>" + std::string(51 - row.name.size(), ' ') + row.printed +
            std::string(20 - size.size(), ' ') + size + "\r\n";
  }
  return page + "</pre><hr></body>\r\n</html>\r\n";
}

ScriptedResponse Dated(const char16_t* lastModified) {
  ScriptedResponse answer = ScriptedResponse::Status(200, "0123456789ab");
  answer.head.lastModified = lastModified;
  return answer;
}

const wfx::FindDataW* Record(const InProcessHost::Listing& listing, const Text& name) {
  for (const auto& record : listing.records) {
    if (Text(record.cFileName) == name) return &record;
  }
  return nullptr;
}

size_t HeadsSent(const ScriptedWeb& web) {
  size_t heads = 0;
  for (const SentRequest& r : web.Sent()) heads += r.method == HttpMethod::Head ? 1 : 0;
  return heads;
}

class ListingDatesTest : public PluginTest {
 protected:
  static constexpr char16_t kPub[] = u"http://site.test/pub/";
  static constexpr char kOld[] = "http://site.test/pub/old.txt";
  void Serve(const Text& url, const std::string& html) { web.Answer(AsSent(url), ScriptedResponse::Page(html)); }
  // The date `name` shows in `listing`, as text (UTC).
  static std::string DateOf(const InProcessHost::Listing& listing, const Text& name) {
    const wfx::FindDataW* record = Record(listing, name);
    return record ? Shown(Written(*record)) : "not listed";
  }
};

// --- One HEAD of the oldest file ----------------------------------------------

struct ClockCase {
  const char* name;
  // What the listing printed for old.txt (the oldest file) and new.txt.
  const char* oldPrinted;
  const char* newPrinted;
  // The server's answer for old.txt.
  ScriptedResponse oldAnswer;
  // The dates then shown, in UTC.
  uint64_t oldShown, newShown;
  // Whether what the answer told is kept: the next listing asks nothing.
  bool remembered;
};
void PrintTo(const ClockCase& c, std::ostream* out) { *out << c.name; }

class ServerClockTest : public ListingDatesTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ServerClockTest, OneHeadOfTheOldestFileTellsTheOffset) {
  const ClockCase& c = GetParam();
  Load();
  Serve(kPub, NginxPage("/pub/", {{"docs/", c.newPrinted}, {"new.txt", c.newPrinted}, {"old.txt", c.oldPrinted}}));
  web.Answer(kOld, c.oldAnswer);
  const auto page = host->GoTo(u"\\" + Text(kPub));
  ASSERT_TRUE(page.valid);
  EXPECT_EQ(web.SentUrls(), (std::vector<std::string>{AsSent(kPub), kOld})) << "the page, then one HEAD";
  EXPECT_EQ(HeadsSent(web), 1u);
  EXPECT_EQ(DateOf(page, u"old.txt"), Shown(c.oldShown));
  EXPECT_EQ(DateOf(page, u"new.txt"), Shown(c.newShown));
  EXPECT_EQ(DateOf(page, u"docs"), Shown(c.newShown)) << "a folder's date moves with the files'";

  // Listed again (the host's refresh): the page, and the HEAD only where
  // nothing was learnt.
  web.ClearSent();
  const auto again = host->List(u"\\" + Text(kPub));
  ASSERT_TRUE(again.valid);
  EXPECT_EQ(HeadsSent(web), c.remembered ? 0u : 1u);
  EXPECT_EQ(DateOf(again, u"new.txt"), Shown(c.newShown));
}

ScriptedResponse Refused() { return ScriptedResponse::Status(405); }

std::vector<ClockCase> ClockCases() {
  // Every row moves by the offset, the asked one too: each to the
  // listing's precision.
  const uint64_t oldUtc = Utc(2001, 9, 9, 1, 46, 40);
  const uint64_t oldMinute = Utc(2001, 9, 9, 1, 46);
  const uint64_t newUtc = Utc(2024, 1, 2, 13, 45);
  return {
      // Apache or lighttpd in India; nginx with autoindex_localtime there.
      {"HalfHourEast", "09-Sep-2001 07:16", "02-Jan-2024 19:15", Dated(u"Sun, 09 Sep 2001 01:46:40 GMT"), oldMinute,
       newUtc, true},
      {"QuarterHourEast", "09-Sep-2001 07:31", "02-Jan-2024 19:30", Dated(u"Sun, 09 Sep 2001 01:46:40 GMT"),
       oldMinute, newUtc, true},
      {"WestOfUtc", "08-Sep-2001 22:46", "02-Jan-2024 10:45", Dated(u"Sun, 09 Sep 2001 01:46:40 GMT"), oldMinute,
       newUtc, true},
      {"FourteenHoursEast", "09-Sep-2001 15:46", "03-Jan-2024 03:45", Dated(u"Sun, 09 Sep 2001 01:46:40 GMT"),
       oldMinute, newUtc, true},
      // nginx's default: its listing is in UTC already.
      {"Utc", "09-Sep-2001 01:46", "02-Jan-2024 13:45", Dated(u"Sun, 09 Sep 2001 01:46:40 GMT"), oldMinute, newUtc,
       true},
      // Seconds shown (lighttpd): compared to the second.
      {"SecondsShown", "09-Sep-2001 07:16:40", "02-Jan-2024 19:15:10", Dated(u"Sun, 09 Sep 2001 01:46:40 GMT"), oldUtc,
       Utc(2024, 1, 2, 13, 45, 10), true},
      // A server that rounds its minutes instead of cutting them: the
      // offset is still the quarter hour's.
      {"MinuteRoundedUp", "09-Sep-2001 07:17", "02-Jan-2024 19:15", Dated(u"Sun, 09 Sep 2001 01:46:40 GMT"),
       Utc(2001, 9, 9, 1, 47), newUtc, true},
      // The file changed between its row and the HEAD: its new date fits no
      // zone's offset, nothing is learnt, and the next listing asks again.
      {"ChangedSinceItsRow", "09-Sep-2001 07:16", "02-Jan-2024 19:15", Dated(u"Thu, 04 Jan 2024 10:11:37 GMT"),
       Utc(2001, 9, 9, 7, 16), Utc(2024, 1, 2, 19, 15), false},
      {"AnswerSevenMinutesOff", "09-Sep-2001 07:16", "02-Jan-2024 19:15", Dated(u"Sun, 09 Sep 2001 01:39:40 GMT"),
       Utc(2001, 9, 9, 7, 16), Utc(2024, 1, 2, 19, 15), false},
      {"BeyondTheZones", "10-Sep-2001 01:46", "03-Jan-2024 13:45", Dated(u"Sun, 09 Sep 2001 01:46:40 GMT"),
       Utc(2001, 9, 10, 1, 46), Utc(2024, 1, 3, 13, 45), false},
      // Nothing to learn from: the dates stay as printed, read as UTC, and
      // the server is not asked again.
      {"NoLastModified", "09-Sep-2001 07:16", "02-Jan-2024 19:15", ScriptedResponse::Status(200, "x"),
       Utc(2001, 9, 9, 7, 16), Utc(2024, 1, 2, 19, 15), true},
      {"HeadRefused", "09-Sep-2001 07:16", "02-Jan-2024 19:15", Refused(), Utc(2001, 9, 9, 7, 16),
       Utc(2024, 1, 2, 19, 15), true},
      {"DateOfAnErrorPage", "09-Sep-2001 01:46", "02-Jan-2024 13:45", [] {
         ScriptedResponse gone = ScriptedResponse::Status(404);
         gone.head.lastModified = u"Mon, 01 Jan 2024 00:00:00 GMT";
         return gone;
       }(), oldMinute, newUtc, true},
  };
}
INSTANTIATE_TEST_SUITE_P(Table, ServerClockTest, ::testing::ValuesIn(ClockCases()), test::CaseName());

// --- Remembered per server ---------------------------------------------------

TEST_F(ListingDatesTest, TheFoldersBelowUseTheOffsetAndAnotherServerIsAskedItself) {
  Load();
  Serve(kPub, NginxPage("/pub/", {{"docs/", "02-Jan-2024 19:15"}, {"old.txt", "09-Sep-2001 07:16"}}));
  Serve(u"http://site.test/pub/docs/", NginxPage("/pub/docs/", {{"a.txt", "02-Jan-2024 19:15"}}));
  web.Answer(kOld, Dated(u"Sun, 09 Sep 2001 01:46:40 GMT"));
  ASSERT_TRUE(host->GoTo(u"\\" + Text(kPub)).valid);
  web.ClearSent();
  const auto docs = host->GoTo(u"\\" + Text(kPub) + u"\\docs");
  ASSERT_TRUE(docs.valid);
  EXPECT_EQ(web.SentUrls(), Urls({u"http://site.test/pub/docs/"})) << "the server's offset is known";
  EXPECT_EQ(DateOf(docs, u"a.txt"), Shown(Utc(2024, 1, 2, 13, 45)));

  // The same host on another port is another server, whose clock is its own.
  const Text other = u"http://site.test:8080/pub/";
  Serve(other, NginxPage("/pub/", {{"old.txt", "09-Sep-2001 01:46"}, {"new.txt", "02-Jan-2024 13:45"}}));
  web.Answer("http://site.test:8080/pub/old.txt", Dated(u"Sun, 09 Sep 2001 01:46:40 GMT"));
  web.ClearSent();
  const auto page = host->GoTo(u"\\" + other);
  ASSERT_TRUE(page.valid);
  EXPECT_EQ(web.SentUrls(), (std::vector<std::string>{AsSent(other), "http://site.test:8080/pub/old.txt"}));
  EXPECT_EQ(DateOf(page, u"new.txt"), Shown(Utc(2024, 1, 2, 13, 45)));

  // Loaded anew, the plugin knows no server's clock.
  Load();
  web.ClearSent();
  ASSERT_TRUE(host->GoTo(u"\\" + Text(kPub)).valid);
  EXPECT_EQ(HeadsSent(web), 1u);
}

TEST_F(ListingDatesTest, DatesWithTheirZoneAskNothing) {
  Load();
  Serve(kPub, Fixture("caddy-2-template.html"));
  const auto page = host->GoTo(u"\\" + Text(kPub));
  ASSERT_TRUE(page.valid);
  EXPECT_EQ(web.SentUrls(), Urls({kPub}));
  EXPECT_EQ(DateOf(page, u"empty.txt"), Shown(Utc(2024, 1, 2, 13, 45, 10)));
}

// Apache's table printed in India: the size requests for its rounded .bin
// files bring their Last-Modified, which tells the offset; nothing else is asked.
TEST_F(ListingDatesTest, TheSizeRequestsAnswersTellTheOffset) {
  module.Write("velmora.ini", "GetSizeExtensions=.bin\r\n");
  Load();
  Serve(kPub, Fixture("apache-2.4.72-table.html"));
  // The fixture printed UTC; the files' true times here are 5:30 earlier.
  web.Answer("http://site.test/pub/k1023.bin", Dated(u"Wed, 28 Feb 2024 18:30:00 GMT"));
  web.Answer("http://site.test/pub/k1024.bin", Dated(u"Fri, 01 Mar 2024 02:35:00 GMT"));
  web.Answer("http://site.test/pub/k1536.bin", Dated(u"Sat, 15 Jun 2024 07:00:45 GMT"));
  const auto page = host->GoTo(u"\\" + Text(kPub));
  ASSERT_TRUE(page.valid);
  EXPECT_EQ(HeadsSent(web), 3u) << "the three rounded sizes; no request for the clock";
  EXPECT_EQ(DateOf(page, u"k1536.bin"), Shown(Utc(2024, 6, 15, 7, 0, 45))) << "its own answer";
  EXPECT_EQ(DateOf(page, u"empty.txt"), Shown(Utc(2024, 1, 2, 8, 15))) << "2024-01-02 13:45 printed";
  EXPECT_EQ(DateOf(page, u"docs"), Shown(Utc(2024, 4, 1, 4, 30))) << "2024-04-01 10:00 printed";
}

// A copy of a file whose own answer carries no date is dated as its row,
// moved to UTC.
TEST_F(ListingDatesTest, ACopyIsDatedByTheMovedRow) {
  Load();
  Serve(kPub, NginxPage("/pub/", {{"new.txt", "02-Jan-2024 19:15"}, {"old.txt", "09-Sep-2001 07:16"}}));
  web.Answer(kOld, Dated(u"Sun, 09 Sep 2001 01:46:40 GMT"));
  web.Answer("http://site.test/pub/new.txt", ScriptedResponse::Status(200, "new"));
  ASSERT_TRUE(host->GoTo(u"\\" + Text(kPub)).valid);
  const Text target = out.TextPath("new.txt");
  ASSERT_EQ(host->GetFile(u"\\" + Text(kPub) + u"\\new.txt", target), wfx::FS_FILE_OK);
  struct stat file {};
  ASSERT_EQ(::stat(ToUtf8(target).c_str(), &file), 0);
  EXPECT_EQ(Shown((static_cast<uint64_t>(file.st_mtime) + 11644473600ULL) * 10000000ULL),
            Shown(Utc(2024, 1, 2, 13, 45)));
}

}  // namespace
}  // namespace velmora::testing_support
