// Directory listings as real servers send them (tests/fixtures/listings,
// captured by capture.sh there), ordinary pages that must not pass for one,
// and hostile pages.
#include "browser/page/DirectoryListing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "browser/page/LinkScanner.h"
#include "tests/support/CaseNames.h"

namespace velmora {
namespace {

using test::CaseName;

// 100 ns ticks since 1601 of a UTC calendar time, by the C library.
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

// An expected row, written out.
struct Row {
  Text href;
  std::optional<int64_t> size;
  bool exact = false;
  std::optional<uint64_t> modified;
  bool up = false;
};

Row File(const char16_t* href, int64_t size, bool exact, uint64_t modified) {
  return {href, size, exact, modified, false};
}
Row Folder(const char16_t* href, std::optional<uint64_t> modified) {
  return {href, std::nullopt, false, modified, false};
}
Row Plain(const char16_t* href) { return {href, std::nullopt, false, std::nullopt, false}; }
Row Up(const char16_t* href) { return {href, std::nullopt, false, std::nullopt, true}; }

// One line per row, so a difference shows as a line.
std::string Describe(const Text& href, std::optional<int64_t> size, bool exact,
                     std::optional<uint64_t> modified, bool up) {
  std::string line = ToUtf8(href);
  line += size ? " | " + std::to_string(*size) + (exact ? " exact" : " rounded") : " | no size";
  if (modified) {
    const time_t seconds = static_cast<time_t>(*modified / 10000000ULL) - 11644473600LL;
    tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    line += std::string(" | ") + text;
  } else {
    line += " | no date";
  }
  return up ? line + " | up" : line;
}

std::vector<std::string> Described(const std::vector<Row>& rows) {
  std::vector<std::string> lines;
  for (const Row& r : rows) lines.push_back(Describe(r.href, r.size, r.exact, r.modified, r.up));
  return lines;
}

std::vector<std::string> Described(const std::vector<ListingRow>& rows) {
  std::vector<std::string> lines;
  for (const ListingRow& r : rows) {
    std::optional<uint64_t> ticks;
    if (r.modified) ticks = (uint64_t{r.modified->high} << 32) | r.modified->low;
    lines.push_back(Describe(r.href, r.size, r.exactSize, ticks, r.toParent));
  }
  return lines;
}

std::filesystem::path TestsDir() { return VELMORA_TESTS_DIR; }

Text ReadPage(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  return FromUtf8(std::string(std::istreambuf_iterator<char>(in), {}));
}

// Every row's link is one the scanner yields, as it yields it.
void ExpectLinksOfThePage(TextView page, const std::vector<ListingRow>& rows) {
  const std::vector<Text> links = ExtractLinks(page);
  const std::set<Text> known(links.begin(), links.end());
  for (const ListingRow& row : rows) {
    EXPECT_TRUE(known.count(row.href)) << ToUtf8(row.href) << " is no link the scanner yields";
  }
}

// --- The captured listings ---------------------------------------------------

const char16_t kLong[] = u"a-very-long-file-name-that-goes-well-past-fifty-characters.txt";

struct FixtureCase {
  const char* name;
  const char* file;
  std::vector<Row> rows;
  // How every dated row's date is printed: without a zone (the server's
  // local time), and cut to this many seconds.
  bool localTime = true;
  int64_t timeStep = 60;
  // The listed folder's path, as the page is read with it.
  const char16_t* folderPath = u"/pub/";
};
void PrintTo(const FixtureCase& c, std::ostream* out) { *out << c.name; }

// Apache prints minutes and rounds from 973 bytes up; its three forms
// differ in markup and in the link up.
std::vector<Row> ApacheFancyRows() {
  return {
      File(u"a&b.txt", 10035, false, Utc(2001, 9, 9, 1, 46)),
      File(kLong, 700, true, Utc(2022, 2, 22, 22, 22)),
      Folder(u"docs/", Utc(2024, 4, 1, 10, 0)),
      File(u"empty.txt", 0, true, Utc(2024, 1, 2, 13, 45)),
      File(u"huge.iso", 5368709120, false, Utc(2019, 11, 11, 11, 11)),
      File(u"k1023.bin", 1024, false, Utc(2024, 2, 29, 0, 0)),
      File(u"k1024.bin", 1024, false, Utc(2024, 3, 1, 8, 5)),
      File(u"k1536.bin", 1536, false, Utc(2024, 6, 15, 12, 30)),
      File(u"million.dat", 1048576, false, Utc(2020, 7, 4, 18, 0)),
      File(u"na%c3%afve-%e6%97%a5%e6%9c%ac.txt", 2048, false, Utc(2024, 5, 5, 5, 5)),
      File(u"one.bin", 1, true, Utc(2023, 12, 31, 23, 59)),
      Folder(u"sub%20folder/", Utc(2024, 4, 2, 10, 0)),
      File(u"with%20space.txt", 12288, false, Utc(2024, 1, 2, 13, 46)),
  };
}

std::vector<Row> WithUp(const char16_t* up, std::vector<Row> rows) {
  rows.insert(rows.begin(), Up(up));
  return rows;
}

// nginx's order (folders first), exact sizes, minutes: autoindex and
// fancyindex alike.
std::vector<Row> NginxExactRows() {
  return {
      Up(u"../"),
      Folder(u"docs/", Utc(2024, 4, 1, 10, 0)),
      Folder(u"sub%20folder/", Utc(2024, 4, 2, 10, 0)),
      File(u"a%26b.txt", 10000, true, Utc(2001, 9, 9, 1, 46)),
      File(kLong, 700, true, Utc(2022, 2, 22, 22, 22)),
      File(u"empty.txt", 0, true, Utc(2024, 1, 2, 13, 45)),
      File(u"huge.iso", 5368709120, true, Utc(2019, 11, 11, 11, 11)),
      File(u"k1023.bin", 1023, true, Utc(2024, 2, 29, 0, 0)),
      File(u"k1024.bin", 1024, true, Utc(2024, 3, 1, 8, 5)),
      File(u"k1536.bin", 1536, true, Utc(2024, 6, 15, 12, 30)),
      File(u"million.dat", 1000000, true, Utc(2020, 7, 4, 18, 0)),
      File(u"na%C3%AFve-%E6%97%A5%E6%9C%AC.txt", 2048, true, Utc(2024, 5, 5, 5, 5)),
      File(u"one.bin", 1, true, Utc(2023, 12, 31, 23, 59)),
      File(u"with%20space.txt", 12345, true, Utc(2024, 1, 2, 13, 46)),
  };
}

// IIS: absolute links, NTFS's order, exact sizes, minutes; its link up is
// "/", which is no usable link.
std::vector<Row> IisRows() {
  return {
      File(u"/pub/a&b.txt", 10000, true, Utc(2001, 9, 9, 1, 46)),
      File(u"/pub/a-very-long-file-name-that-goes-well-past-fifty-characters.txt", 700, true,
           Utc(2022, 2, 22, 22, 22)),
      Folder(u"/pub/docs/", Utc(2024, 4, 1, 10, 0)),
      File(u"/pub/empty.txt", 0, true, Utc(2024, 1, 2, 13, 45)),
      File(u"/pub/huge.iso", 5368709120, true, Utc(2019, 11, 11, 11, 11)),
      File(u"/pub/k1023.bin", 1023, true, Utc(2024, 2, 29, 0, 0)),
      File(u"/pub/k1024.bin", 1024, true, Utc(2024, 3, 1, 8, 5)),
      File(u"/pub/k1536.bin", 1536, true, Utc(2024, 6, 15, 12, 30)),
      File(u"/pub/million.dat", 1000000, true, Utc(2020, 7, 4, 18, 0)),
      File(u"/pub/na%C3%AFve-%E6%97%A5%E6%9C%AC.txt", 2048, true, Utc(2024, 5, 5, 5, 5)),
      File(u"/pub/one.bin", 1, true, Utc(2023, 12, 31, 23, 59)),
      Folder(u"/pub/sub%20folder/", Utc(2024, 4, 2, 10, 0)),
      File(u"/pub/with%20space.txt", 12345, true, Utc(2024, 1, 2, 13, 46)),
  };
}

std::vector<FixtureCase> FixtureCases() {
  return {
      // The default Debian form; its link up is "/", which never becomes an entry.
      {"ApacheTable", "apache-2.4.72-table.html", ApacheFancyRows()},
      {"ApachePre", "apache-2.4.72-pre.html", WithUp(u"/pre/", ApacheFancyRows())},
      {"ApachePlainList", "apache-2.4.72-plain.html",
       {Up(u"/plain/"), Plain(u"a&b.txt"), Plain(kLong), Plain(u"docs/"), Plain(u"empty.txt"),
        Plain(u"huge.iso"), Plain(u"k1023.bin"), Plain(u"k1024.bin"), Plain(u"k1536.bin"),
        Plain(u"million.dat"), Plain(u"na%c3%afve-%e6%97%a5%e6%9c%ac.txt"), Plain(u"one.bin"),
        Plain(u"sub%20folder/"), Plain(u"with%20space.txt")}},
      {"NginxExactSizes", "nginx-1.22.1-exact.html", NginxExactRows()},
      // autoindex_exact_size off: up to 9999 bytes exact, then K, M, G of 1024.
      {"NginxRoundedSizes", "nginx-1.22.1-rounded.html",
       {
           Up(u"../"),
           Folder(u"docs/", Utc(2024, 4, 1, 10, 0)),
           Folder(u"sub%20folder/", Utc(2024, 4, 2, 10, 0)),
           File(u"a%26b.txt", 10240, false, Utc(2001, 9, 9, 1, 46)),
           File(kLong, 700, true, Utc(2022, 2, 22, 22, 22)),
           File(u"empty.txt", 0, true, Utc(2024, 1, 2, 13, 45)),
           File(u"huge.iso", 5368709120, false, Utc(2019, 11, 11, 11, 11)),
           File(u"k1023.bin", 1023, true, Utc(2024, 2, 29, 0, 0)),
           File(u"k1024.bin", 1024, true, Utc(2024, 3, 1, 8, 5)),
           File(u"k1536.bin", 1536, true, Utc(2024, 6, 15, 12, 30)),
           File(u"million.dat", 1000448, false, Utc(2020, 7, 4, 18, 0)),
           File(u"na%C3%AFve-%E6%97%A5%E6%9C%AC.txt", 2048, true, Utc(2024, 5, 5, 5, 5)),
           File(u"one.bin", 1, true, Utc(2023, 12, 31, 23, 59)),
           File(u"with%20space.txt", 12288, false, Utc(2024, 1, 2, 13, 46)),
       }},
      // autoindex_localtime on, the server five and a half hours east of UTC:
      // the page does not say so; its times are read as printed, marked local.
      {"NginxLocalTime", "nginx-1.22.1-localtime.html",
       {
           Up(u"../"),
           Folder(u"docs/", Utc(2024, 4, 1, 15, 30)),
           Folder(u"sub%20folder/", Utc(2024, 4, 2, 15, 30)),
           File(u"a%26b.txt", 10000, true, Utc(2001, 9, 9, 7, 16)),
           File(kLong, 700, true, Utc(2022, 2, 23, 3, 52)),
           File(u"empty.txt", 0, true, Utc(2024, 1, 2, 19, 15)),
           File(u"huge.iso", 5368709120, true, Utc(2019, 11, 11, 16, 41)),
           File(u"k1023.bin", 1023, true, Utc(2024, 2, 29, 5, 30)),
           File(u"k1024.bin", 1024, true, Utc(2024, 3, 1, 13, 35)),
           File(u"k1536.bin", 1536, true, Utc(2024, 6, 15, 18, 0)),
           File(u"million.dat", 1000000, true, Utc(2020, 7, 4, 23, 30)),
           File(u"na%C3%AFve-%E6%97%A5%E6%9C%AC.txt", 2048, true, Utc(2024, 5, 5, 10, 35)),
           File(u"one.bin", 1, true, Utc(2024, 1, 1, 5, 29)),
           File(u"with%20space.txt", 12345, true, Utc(2024, 1, 2, 19, 16)),
       }},
      // Seconds shown; sizes always as tenths of K, M, G of 1024.
      {"Lighttpd", "lighttpd-1.4.69.html",
       {
           Up(u"../"),
           Folder(u"docs/", Utc(2024, 4, 1, 10, 0, 0)),
           Folder(u"sub%20folder/", Utc(2024, 4, 2, 10, 0, 59)),
           File(u"a%26b.txt", 9933, false, Utc(2001, 9, 9, 1, 46, 40)),
           File(kLong, 717, false, Utc(2022, 2, 22, 22, 22, 22)),
           File(u"empty.txt", 0, false, Utc(2024, 1, 2, 13, 45, 10)),
           File(u"huge.iso", 5368709120, false, Utc(2019, 11, 11, 11, 11, 11)),
           File(u"k1023.bin", 922, false, Utc(2024, 2, 29, 0, 0, 0)),
           File(u"k1024.bin", 1024, false, Utc(2024, 3, 1, 8, 5, 0)),
           File(u"k1536.bin", 1536, false, Utc(2024, 6, 15, 12, 30, 45)),
           File(u"million.dat", 999936, false, Utc(2020, 7, 4, 18, 0, 30)),
           File(u"na%C3%AFve-%E6%97%A5%E6%9C%AC.txt", 2048, false, Utc(2024, 5, 5, 5, 5, 5)),
           File(u"one.bin", 102, false, Utc(2023, 12, 31, 23, 59, 59)),
           File(u"with%20space.txt", 12288, false, Utc(2024, 1, 2, 13, 46, 0)),
       },
       true, 1},
      // No sizes, no dates: recognised by its heading.
      {"PythonHttpServer", "python-3.11.2.html",
       {Plain(u"a%26b.txt"), Plain(kLong), Plain(u"docs/"), Plain(u"empty.txt"), Plain(u"huge.iso"),
        Plain(u"k1023.bin"), Plain(u"k1024.bin"), Plain(u"k1536.bin"), Plain(u"million.dat"),
        Plain(u"na%C3%AFve-%E6%97%A5%E6%9C%AC.txt"), Plain(u"one.bin"), Plain(u"sub%20folder/"),
        Plain(u"with%20space.txt")}},
      // Exact sizes from data-size beside the humanised ones; times with a zone.
      {"Caddy", "caddy-2-template.html",
       {
           Up(u".."),
           Folder(u"./docs/", Utc(2024, 4, 1, 10, 0, 0)),
           Folder(u"./sub%20folder/", Utc(2024, 4, 2, 10, 0, 59)),
           File(u"./a&b.txt", 10000, true, Utc(2001, 9, 9, 1, 46, 40)),
           File(u"./a-very-long-file-name-that-goes-well-past-fifty-characters.txt", 700, true,
                Utc(2022, 2, 22, 22, 22, 22)),
           File(u"./empty.txt", 0, true, Utc(2024, 1, 2, 13, 45, 10)),
           File(u"./huge.iso", 5368709120, true, Utc(2019, 11, 11, 11, 11, 11)),
           File(u"./k1023.bin", 1023, true, Utc(2024, 2, 29, 0, 0, 0)),
           File(u"./k1024.bin", 1024, true, Utc(2024, 3, 1, 8, 5, 0)),
           File(u"./k1536.bin", 1536, true, Utc(2024, 6, 15, 12, 30, 45)),
           File(u"./million.dat", 1000000, true, Utc(2020, 7, 4, 18, 0, 30)),
           File(u"./na%C3%AFve-%E6%97%A5%E6%9C%AC.txt", 2048, true, Utc(2024, 5, 5, 5, 5, 5)),
           File(u"./one.bin", 1, true, Utc(2023, 12, 31, 23, 59, 59)),
           File(u"./with%20space.txt", 12345, true, Utc(2024, 1, 2, 13, 46, 0)),
       },
       false, 1},
      // Debian's fancyindex module: a table, exact sizes by default.
      {"NginxFancyIndexExact", "nginx-fancyindex-0.5.2-exact.html", NginxExactRows()},
      // fancyindex_exact_size off: bytes below 1 KiB, then tenths of KiB, MiB, GiB.
      {"NginxFancyIndexRounded", "nginx-fancyindex-0.5.2-rounded.html",
       {
           Up(u"../"),
           Folder(u"docs/", Utc(2024, 4, 1, 10, 0)),
           Folder(u"sub%20folder/", Utc(2024, 4, 2, 10, 0)),
           File(u"a%26b.txt", 10035, false, Utc(2001, 9, 9, 1, 46)),
           File(kLong, 700, true, Utc(2022, 2, 22, 22, 22)),
           File(u"empty.txt", 0, true, Utc(2024, 1, 2, 13, 45)),
           File(u"huge.iso", 5368709120, false, Utc(2019, 11, 11, 11, 11)),
           File(u"k1023.bin", 1023, true, Utc(2024, 2, 29, 0, 0)),
           File(u"k1024.bin", 1024, false, Utc(2024, 3, 1, 8, 5)),
           File(u"k1536.bin", 1536, false, Utc(2024, 6, 15, 12, 30)),
           File(u"million.dat", 1000038, false, Utc(2020, 7, 4, 18, 0)),
           File(u"na%C3%AFve-%E6%97%A5%E6%9C%AC.txt", 2048, false, Utc(2024, 5, 5, 5, 5)),
           File(u"one.bin", 1, true, Utc(2023, 12, 31, 23, 59)),
           File(u"with%20space.txt", 12390, false, Utc(2024, 1, 2, 13, 46)),
       }},
      // IIS's directory browsing, rebuilt by rebuild-iis.py: date and size
      // before each absolute link, in its long and its default form.
      {"IisLongDate", "iis-10-longdate.html", IisRows()},
      {"IisShortDate", "iis-10-default.html", IisRows()},
      // Node's http-server: a table whose row up is dated too; sizes in
      // bytes below 1024, then tenths of k, M, G of 1024; folders without a size.
      {"NodeHttpServer", "node-http-server-14.1.1.html",
       {
           Up(u"./../"),
           Folder(u"./docs/", Utc(2024, 4, 1, 10, 0)),
           Folder(u"./sub%20folder/", Utc(2024, 4, 2, 10, 0)),
           File(u"./a-very-long-file-name-that-goes-well-past-fifty-characters.txt", 700, true,
                Utc(2022, 2, 22, 22, 22)),
           File(u"./a%26b.txt", 10035, false, Utc(2001, 9, 9, 1, 46)),
           File(u"./empty.txt", 0, true, Utc(2024, 1, 2, 13, 45)),
           File(u"./huge.iso", 5368709120, false, Utc(2019, 11, 11, 11, 11)),
           File(u"./k1023.bin", 1023, true, Utc(2024, 2, 29, 0, 0)),
           File(u"./k1024.bin", 1024, false, Utc(2024, 3, 1, 8, 5)),
           File(u"./k1536.bin", 1536, false, Utc(2024, 6, 15, 12, 30)),
           File(u"./million.dat", 1000038, false, Utc(2020, 7, 4, 18, 0)),
           File(u"./na%C3%AFve-%E6%97%A5%E6%9C%AC.txt", 2048, false, Utc(2024, 5, 5, 5, 5)),
           File(u"./one.bin", 1, true, Utc(2023, 12, 31, 23, 59)),
           File(u"./with%20space.txt", 12390, false, Utc(2024, 1, 2, 13, 46)),
       }},
  };
}

class CapturedListingTest : public testing::TestWithParam<FixtureCase> {};

TEST_P(CapturedListingTest, ReadsEveryRow) {
  const FixtureCase& c = GetParam();
  const Text page = ReadPage(TestsDir() / "fixtures" / "listings" / c.file);
  ASSERT_FALSE(page.empty());
  const auto rows = ReadDirectoryListing(page, c.folderPath);
  ASSERT_TRUE(rows) << "not recognised as a listing";
  EXPECT_EQ(Described(*rows), Described(c.rows));
  ExpectLinksOfThePage(page, *rows);
  for (const ListingRow& row : *rows) {
    if (!row.modified) continue;
    EXPECT_EQ(row.localTime, c.localTime) << ToUtf8(row.href);
    EXPECT_EQ(row.timeStep, c.timeStep) << ToUtf8(row.href);
  }
}

// Without the folder's path an absolute link leads up, as Apache's "Parent
// Directory" does: an IIS page is then no listing, and neither is a page
// read with another folder's path.
TEST(CapturedListingTest, IisRowsNeedTheFoldersPath) {
  const Text page = ReadPage(TestsDir() / "fixtures" / "listings" / "iis-10-longdate.html");
  ASSERT_FALSE(page.empty());
  EXPECT_FALSE(ReadDirectoryListing(page));
  EXPECT_FALSE(ReadDirectoryListing(page, u"/other/"));
  EXPECT_TRUE(ReadDirectoryListing(page, u"/PUB/")) << "paths compared without ASCII case, as IIS serves them";
}

INSTANTIATE_TEST_SUITE_P(Servers, CapturedListingTest, testing::ValuesIn(FixtureCases()),
                         CaseName());

// --- Pages that are no listing -----------------------------------------------

struct PageCase {
  const char* name;
  const char16_t* page;
};
void PrintTo(const PageCase& c, std::ostream* out) { *out << c.name; }

class OrdinaryPageTest : public testing::TestWithParam<PageCase> {};

TEST_P(OrdinaryPageTest, IsNoListing) {
  const auto rows = ReadDirectoryListing(GetParam().page);
  EXPECT_FALSE(rows) << rows->size() << " rows";
}

const PageCase kOrdinaryPages[] = {
    {"PriceTable",
     u"<html><title>Shop</title><table>"
     u"<tr><th>Item</th><th>Price</th><th>Stock</th></tr>"
     u"<tr><td><a href=\"/shop/widget\">Widget</a></td><td>12.50</td><td>3</td></tr>"
     u"<tr><td><a href=\"/shop/gadget\">Gadget</a></td><td>7.00</td><td>12</td></tr>"
     u"</table></html>"},
    {"ReleasesWithDatesWithoutTimes",
     u"<table><tr><td><a href=\"v1.2.tar.gz\">1.2</a></td><td>2024-01-02</td><td>1.2M</td></tr>"
     u"<tr><td><a href=\"v1.1.tar.gz\">1.1</a></td><td>2023-06-30</td><td>1.1M</td></tr></table>"},
    {"LinksElsewhereWithTimes",
     u"<table><tr><td><a href=\"https://example.org/a\">A</a></td><td>2024-01-02 13:45</td>"
     u"<td>12</td></tr><tr><td><a href=\"https://example.org/b\">B</a></td>"
     u"<td>2024-01-03 09:00</td><td>3</td></tr></table>"},
    {"ForumWithQueries",
     u"<table><tr><td><a href=\"viewtopic.php?t=12\">Hello</a></td><td>2024-01-02 13:45</td>"
     u"<td>12</td></tr></table>"},
    {"DeepLinksWithTimes",
     u"<table><tr><td><a href=\"news/2024/item.html\">Item</a></td><td>2024-01-02 13:45</td>"
     u"<td>5</td></tr></table>"},
    {"ResultsWithoutDates",
     u"<table><tr><td><a href=\"team1.html\">Team 1</a></td><td>3</td><td>1</td><td>10:30</td></tr>"
     u"<tr><td><a href=\"team2.html\">Team 2</a></td><td>0</td><td>2</td><td>12:00</td></tr></table>"},
    {"OneDatedRowAmongUndated",
     u"<table><tr><td><a href=\"a.zip\">a</a></td><td>2024-01-02 13:45</td><td>1K</td></tr>"
     u"<tr><td><a href=\"b.zip\">b</a></td><td>soon</td><td>2K</td></tr></table>"},
    {"CodeInPre",
     u"<pre>See <a href=\"x.html\">x</a> 2024-01-02 13:45 12\nand more</pre>"},
    {"NavigationList",
     u"<title>Home</title><ul><li><a href=\"about.html\">About</a></li>"
     u"<li><a href=\"contact.html\">Contact</a></li></ul>"},
    {"PlainListWithoutHeading",
     u"<!DOCTYPE HTML><html><head><title>Files</title></head><body><h1>Files</h1><ul>"
     u"<li><a href=\"a.txt\">a.txt</a></li><li><a href=\"docs/\">docs/</a></li></ul></body></html>"},
    {"IndexOfSomethingElse",
     u"<title>Index of authors</title><ul><li><a href=\"smith.html\">Smith</a></li>"
     u"<li><a href=\"jones.html\">Jones</a></li></ul>"},
    {"HeadingButLinksElsewhere",
     u"<title>Index of /pub/</title><ul><li><a href=\"a.txt\">a.txt</a></li>"
     u"<li><a href=\"http://example.org/\">elsewhere</a></li></ul>"},
    {"ParentLinkWithADate",
     u"<pre><a href=\"../\">../</a> 01-Jan-2024 10:00 -\n"
     u"<a href=\"a.txt\">a.txt</a> 01-Jan-2024 10:00 12\n</pre>"},
    {"WordsBeforeTheLink",
     u"<pre>new: <a href=\"a.txt\">a.txt</a> 01-Jan-2024 10:00 12\n</pre>"},
    // A date and a size before the link count only where nothing follows it.
    {"DateAndSizeBeforeTheLinkThenWords",
     u"<pre>1/2/2024 10:00 AM 12 <a href=\"a.txt\">a.txt</a> notes<br>"
     u"1/2/2024 10:00 AM 13 <a href=\"b.txt\">b.txt</a><br></pre>"},
    {"WordsAndADateBeforeTheLink",
     u"<pre>seen 1/2/2024 10:00 AM 12 <a href=\"a.txt\">a.txt</a><br></pre>"},
    {"RowsOnlyInAScript",
     u"<script>document.write('<table><tr><td><a href=\"a.txt\">a</a></td>"
     u"<td>2024-01-02 13:45</td><td>1K</td></tr></table>');</script>"},
    {"RowsOnlyInAComment",
     u"<!-- <pre><a href=\"a.txt\">a.txt</a> 01-Jan-2024 10:00 12\n</pre> -->"},
    {"Empty", u""},
    {"Text", u"Index of /pub/"},
};
INSTANTIATE_TEST_SUITE_P(Table, OrdinaryPageTest, testing::ValuesIn(kOrdinaryPages), CaseName());

TEST(OrdinaryPageTest, NoPageOfTheSampleSiteIsAListing) {
  size_t pages = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(TestsDir() / "site")) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".htm" && extension != ".html") continue;
    ++pages;
    EXPECT_FALSE(ReadDirectoryListing(ReadPage(entry.path()))) << entry.path();
  }
  EXPECT_GE(pages, 10u) << "the sample site's pages were not found";
}

// --- Hostile and odd pages ---------------------------------------------------

// An nginx-like listing of the given lines after its link up.
Text Nginx(const Text& lines) {
  return u"<html><head><title>Index of /x/</title></head><body><h1>Index of /x/</h1><hr><pre>"
         u"<a href=\"../\">../</a>\n" +
         lines + u"</pre><hr></body></html>";
}

struct OddCase {
  const char* name;
  Text page;
  std::vector<Row> rows;
};
void PrintTo(const OddCase& c, std::ostream* out) { *out << c.name; }

class OddListingTest : public testing::TestWithParam<OddCase> {};

TEST_P(OddListingTest, ReadsWhatItCan) {
  const OddCase& c = GetParam();
  const auto rows = ReadDirectoryListing(c.page);
  ASSERT_TRUE(rows) << "not recognised as a listing";
  EXPECT_EQ(Described(*rows), Described(c.rows));
  ExpectLinksOfThePage(c.page, *rows);
}

std::vector<OddCase> OddCases() {
  const uint64_t noon = Utc(2024, 1, 2, 12, 0);
  return {
      {"SizeOfTenToTheThirty",
       Nginx(u"<a href=\"big\">big</a>   02-Jan-2024 12:00   1000000000000000000000000000000\n"
             u"<a href=\"small\">small</a> 02-Jan-2024 12:00   5\n"),
       {Up(u"../"), Folder(u"big", noon), File(u"small", 5, true, noon)}},
      {"DatesOutOfRange",
       Nginx(u"<a href=\"feb\">feb</a> 31-Feb-2024 12:00 1\n"
             u"<a href=\"old\">old</a> 01-Jan-1500 12:00 2\n"
             u"<a href=\"late\">late</a> 2024-01-02 25:00 3\n"
             u"<a href=\"fine\">fine</a> 02-Jan-2024 12:00 4\n"),
       {Up(u"../"), Row{u"feb", 1, true, std::nullopt, false},
        Row{u"old", 2, true, std::nullopt, false}, Row{u"late", 3, true, std::nullopt, false},
        File(u"fine", 4, true, noon)}},
      // Nothing tells which link the size belongs to: neither gets it.
      {"RowWithTwoLinks",
       Nginx(u"<a href=\"a.txt\">a.txt</a> <a href=\"b.txt\">b</a> 02-Jan-2024 12:00 12\n"
             u"<a href=\"c.txt\">c.txt</a> 02-Jan-2024 12:00 13\n"),
       {Up(u"../"), File(u"c.txt", 13, true, noon)}},
      // Apache's IconsAreLinks: the icon and the name lead to the same entry.
      {"IconLinkedToTheSameEntry",
       u"<table><tr><td><a href=\"a.txt\"><img src=\"/icons/text.gif\" alt=\"[TXT]\"></a></td>"
       u"<td><a href=\"a.txt\">a.txt</a></td><td>2024-01-02 12:00</td><td>1.5K</td></tr></table>",
       {File(u"a.txt", 1536, false, noon)}},
      {"UnterminatedTag",
       u"<pre><a href=\"a.txt\">a.txt</a> 02-Jan-2024 12:00 12\n<a href=\"b.t",
       {File(u"a.txt", 12, true, noon)}},
      {"UnterminatedPre",
       u"<pre><a href=\"a.txt\">a.txt</a> 02-Jan-2024 12:00 12\n<a href=\"b.txt\">b.txt</a> 02-Ja",
       {File(u"a.txt", 12, true, noon)}},
      {"ScriptBetweenRows",
       Nginx(u"<a href=\"a.txt\">a.txt</a> 02-Jan-2024 12:00 12\n"
             u"<script>if (a < b) document.write('</pre><a href=\"x\">');</script>"
             u"<a href=\"b.txt\">b.txt</a> 02-Jan-2024 12:00 13\n"),
       {Up(u"../"), File(u"a.txt", 12, true, noon), File(u"b.txt", 13, true, noon)}},
      {"EmptyFolder", Nginx(u""), {Up(u"../")}},
      {"UpperCaseMarkup",
       u"<TABLE><TR><TD><A HREF=\"A.BIN\">A.BIN</A></TD><TD>2024-01-02 12:00</TD><TD>2M</TD></TR>"
       u"</TABLE>",
       {File(u"A.BIN", 2097152, false, noon)}},
      {"ReferencesAndSpacesInLinks",
       u"<table><tr><td><a href=\" a&amp;b.txt \">a&amp;b</a></td><td>2024-01-02 12:00</td>"
       u"<td>&nbsp;12&nbsp;</td></tr></table>",
       {File(u"a&b.txt", 12, true, noon)}},
      // An exact count that does not fit the shown one is not taken.
      {"ExactCountThatDisagrees",
       u"<table><tr><td><a href=\"a\">a</a></td><td data-size=\"999999\">1.5 KiB</td>"
       u"<td>2024-01-02 12:00</td></tr><tr><td><a href=\"b\">b</a></td>"
       u"<td data-size=\"1600\">1.5 KiB</td><td>2024-01-02 12:00</td></tr></table>",
       {File(u"a", 1536, false, noon), File(u"b", 1600, true, noon)}},
      // The largest block wins: a table of two rows beside a nav table of one.
      {"LargestBlock",
       u"<table><tr><td><a href=\"x\">x</a></td><td>2024-01-02 12:00</td><td>1</td></tr></table>"
       u"<table><tr><td><a href=\"a\">a</a></td><td>2024-01-02 12:00</td><td>2</td></tr>"
       u"<tr><td><a href=\"b\">b</a></td><td>2024-01-02 12:00</td><td>3</td></tr></table>",
       {File(u"a", 2, true, noon), File(u"b", 3, true, noon)}},
      // The scanner reads the text's href=" up to the link's opening quote
      // and never yields "x": no row for it.
      {"HrefWrittenBeforeALink",
       u"<table><tr><td>href=\"<a href=\"x\">x</a></td><td>2024-01-02 12:00</td><td>1</td></tr>"
       u"<tr><td><a href=\"y\">y</a></td><td>2024-01-02 12:00</td><td>2</td></tr></table>",
       {File(u"y", 2, true, noon)}},
      {"HrefWrittenBeforeALinkAndAStrayLessThan",
       u"<table><tr><td>href=\"a < b<a href=\"x\">x</a></td><td>2024-01-02 12:00</td><td>1</td></tr>"
       u"<tr><td><a href=\"y\">y</a></td><td>2024-01-02 12:00</td><td>2</td></tr></table>",
       {File(u"y", 2, true, noon)}},
      // A heading that says "Index of" after the rows still makes their
      // block the listing, whole.
      {"HeadingAfterAList",
       u"<ul><li><a href=\"a.txt\">a.txt</a></li><li><a href=\"b/\">b/</a></li></ul>"
       u"<h1>Index of /pub/</h1>",
       {Plain(u"a.txt"), Plain(u"b/")}},
      {"HeadingAfterATableDatedOnlyAtFirst",
       u"<table><tr><td><a href=\"a\">a</a></td><td>2024-01-02 12:00</td><td>1</td></tr>"
       u"<tr><td><a href=\"b/\">b/</a></td><td></td></tr>"
       u"<tr><td><a href=\"c\">c</a></td><td>2024-01-02 12:00</td><td>3</td></tr></table>"
       u"<h1>Index of /pub/</h1>",
       {File(u"a", 1, true, noon), Plain(u"b/"), File(u"c", 3, true, noon)}},
      {"HeadingBetweenTheRowsOfAPre",
       u"<pre><a href=\"a\">a</a>\n<h2>Index of /x/</h2>\n<a href=\"b\">b</a> 02-Jan-2024 12:00 4\n</pre>",
       {Plain(u"a"), File(u"b", 4, true, noon)}},
      {"ZoneInATable",
       u"<table><tr><td><a href=\"a\">a</a></td><td>—</td>"
       u"<td>01/02/2024 05:00:00 AM -07:00</td></tr></table>",
       {Folder(u"a", noon)}},
  };
}
INSTANTIATE_TEST_SUITE_P(Table, OddListingTest, testing::ValuesIn(OddCases()), CaseName());

// <pre> lines of nginx's shape and lines that stray from it in one point.
std::vector<OddCase> PreLineCases() {
  const uint64_t noon = Utc(2024, 1, 2, 12, 0);
  return {
      {"CutNameAndBreakInTheLinkText",
       Nginx(u"<a href=\"a-long-name.txt\">a-long-na..&gt;</a> 02-Jan-2024 12:00 5\r\n"
             u"<a href=\"two\">tw\no</a> 02-Jan-2024 12:00 6\r\n"),
       {Up(u"../"), File(u"a-long-name.txt", 5, true, noon), File(u"two", 6, true, noon)}},
      // Words after the size are a description; "href" among them keeps the
      // next line's link from counting.
      {"HrefInTheWordsBeforeTheNextLink",
       Nginx(u"<a href=\"a\">a</a> 02-Jan-2024 12:00 1 hello\n"
             u"<a href=\"b\">b</a> 02-Jan-2024 12:00 2 see href\n"
             u"<a href=\"c\">c</a> 02-Jan-2024 12:00 3\n"
             u"<a href=\"d\">d</a> 02-Jan-2024 12:00 4\n"),
       {Up(u"../"), File(u"a", 1, true, noon), File(u"b", 2, true, noon), File(u"d", 4, true, noon)}},
      {"ReferenceTagAndLessThanInTheColumns",
       Nginx(u"<a href=\"a\">a</a> 02-Jan-2024&nbsp;12:00 7\n"
             u"<a href=\"b\">b</a> 02-Jan-2024 12:00 <b>10</b>\n"
             u"<a href=\"c\">c</a> 02-Jan-2024 12:00 21 < 5\n"),
       {Up(u"../"), File(u"a", 7, true, noon), File(u"b", 10, true, noon), File(u"c", 21, true, noon)}},
      {"OtherLinkTags",
       Nginx(u"<A HREF=\"a\">a</A> 02-Jan-2024 12:00 13\n"
             u"<a href='b'>b</a> 02-Jan-2024 12:00 14\n"
             u"<a href=\"c\" title=\"c\">c</a> 02-Jan-2024 12:00 15\n"
             u"<a href=\"d\"  >d</a > 02-Jan-2024 12:00 16\n"),
       {Up(u"../"), File(u"a", 13, true, noon), File(u"b", 14, true, noon), File(u"c", 15, true, noon),
        File(u"d", 16, true, noon)}},
      // Nothing but a line feed ends a line: "a" and "b" share one, which has
      // two links.
      {"CarriageReturnWithoutLineFeed",
       Nginx(u"<a href=\"a\">a</a> 02-Jan-2024 12:00 8\r<a href=\"b\">b</a> 02-Jan-2024 12:00 9\n"
             u"<a href=\"c\">c</a> 02-Jan-2024 12:00 3\n"),
       {Up(u"../"), File(u"c", 3, true, noon)}},
      // An unclosed link takes the line break into its text.
      {"LinkWithoutItsEnd",
       Nginx(u"<a href=\"a\">a 02-Jan-2024 12:00 11\n<a href=\"b\">b</a> 02-Jan-2024 12:00 12\n"
             u"<a href=\"c\">c</a> 02-Jan-2024 12:00 3\n"),
       {Up(u"../"), File(u"c", 3, true, noon)}},
      {"CommentAndBreakBetweenRows",
       Nginx(u"<a href=\"a\">a</a> 02-Jan-2024 12:00 18\n<!-- x --><a href=\"b\">b</a> 02-Jan-2024 12:00 19<br>"
             u"<a href=\"c\">c</a> 02-Jan-2024 12:00 20\n"),
       {Up(u"../"), File(u"a", 18, true, noon), File(u"b", 19, true, noon), File(u"c", 20, true, noon)}},
      // A link whose reference makes it one the scanner leaves out.
      {"QuoteInTheLinkByReference",
       Nginx(u"<a href=\"a&quot;b\">a\"b</a> 02-Jan-2024 12:00 23\n<a href=\"c\">c</a> 02-Jan-2024 12:00 24\n"),
       {Up(u"../"), File(u"c", 24, true, noon)}},
      {"LastLineCutAfterItsSize",
       u"<pre><a href=\"a\">a</a> 02-Jan-2024 12:00 16\n<a href=\"b\">b</a> 02-Jan-2024 12:00 17",
       {File(u"a", 16, true, noon)}},
  };
}
INSTANTIATE_TEST_SUITE_P(PreLines, OddListingTest, testing::ValuesIn(PreLineCases()), CaseName());

Text NginxLines(size_t count) {
  std::string lines;
  char line[256];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line,
                  "<a href=\"file%zu.bin\">file%zu.bin</a>%20s02-Jan-2024 12:00%12s%zu\n", i, i, "",
                  "", i);
    lines += line;
  }
  return FromAscii(lines);
}

TEST(HostileListingTest, ReadsTwoHundredThousandRows) {
  const auto rows = ReadDirectoryListing(Nginx(NginxLines(200000)));
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 200001u);
  EXPECT_EQ(Described({(*rows)[1], rows->back()}),
            Described({File(u"file0.bin", 0, true, Utc(2024, 1, 2, 12, 0)),
                       File(u"file199999.bin", 199999, true, Utc(2024, 1, 2, 12, 0))}));
}

// Random bytes read as UTF-8 and as raw UTF-16 units: nothing to read.
TEST(HostileListingTest, BinaryJunkIsNoListing) {
  std::mt19937 random(20240102);
  std::string bytes(1 << 18, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  EXPECT_FALSE(ReadDirectoryListing(FromUtf8(bytes)));
  Text units(1 << 17, u'\0');
  for (char16_t& c : units) c = static_cast<char16_t>(random());
  EXPECT_FALSE(ReadDirectoryListing(units));
}

// Pieces of listings in random order: whatever is read, every row's link is
// one the scanner yields.
TEST(HostileListingTest, MarkupSoupGivesOnlyLinksOfThePage) {
  const TextView pieces[] = {
      u"<pre>", u"</pre>", u"<table>", u"</table>", u"<tr>", u"<td>", u"</td>", u"<ul>",
      u"<li>", u"<a href=\"a.txt\">", u"<a href='b/'>", u"<a href=c>", u"</a>", u"\n", u" ",
      u"02-Jan-2024 12:00", u"1.2K", u"-", u"12", u"<!--", u"-->", u"<script>", u"</script>",
      u"<title>Index of /x/</title>", u"<", u">", u"\"", u"&amp;", u"<a href=\"../\">",
      u"<hr>", u"<td data-size=\"12\">", u"<a href=\"?C=N\">",
  };
  std::mt19937 random(7);
  size_t listings = 0;
  for (int page = 0; page < 200; ++page) {
    Text text;
    for (int i = 0; i < 400; ++i) text += pieces[random() % std::size(pieces)];
    if (const auto rows = ReadDirectoryListing(text)) {
      ++listings;
      ExpectLinksOfThePage(text, *rows);
    }
  }
  EXPECT_GT(listings, 0u) << "no page of the soup was read as a listing: nothing was checked";
}

}  // namespace
}  // namespace velmora
