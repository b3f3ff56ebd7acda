// The plugin object in this process: server directory listings as folders.
// Sizes and dates from the rows, folder entries entered directly, the links
// up and the sort links hidden, and a host's walk of a folder tree.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "browser/folders/FolderLimit.h"
#include "tests/support/CaseNames.h"
#include "tests/support/PluginTest.h"

namespace velmora::testing_support {
namespace {

constexpr uint32_t kDirectory = 0x10;

std::string Fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(VELMORA_TESTS_DIR) / "fixtures" / "listings" / name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A file time from seconds since 1970 (UTC).
uint64_t FileTimeOf(int64_t unixSeconds) { return (static_cast<uint64_t>(unixSeconds) + 11644473600ull) * 10000000ull; }
uint64_t Written(const wfx::FindDataW& r) {
  return (uint64_t{r.ftLastWriteTime.dwHighDateTime} << 32) | r.ftLastWriteTime.dwLowDateTime;
}
uint64_t SizeOf(const wfx::FindDataW& r) { return (uint64_t{r.nFileSizeHigh} << 32) | r.nFileSizeLow; }

// One row of an nginx autoindex page ("name/" for a folder).
struct Row {
  std::string name;
  std::string size = "-";
};
// A page as nginx's autoindex writes it, with its row up.
std::string NginxPage(const std::string& path, const std::vector<Row>& rows) {
  std::string page = "<html>\r\n<head><title>Index of " + path + "</title></head>\r\n<body>\r\n<h1>Index of " + path +
                     "</h1><hr><pre><a href=\"../\">../</a>\r\n";
  for (const Row& row : rows) {
    page += "<a href=\"" + row.name + "\">" + row.name + "</a>" + std::string(51 - row.name.size(), ' ') +
            "09-Sep-2001 01:46" + std::string(20 - row.size.size(), ' ') + row.size + "\r\n";
  }
  return page + "</pre><hr></body>\r\n</html>\r\n";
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

class FolderTest : public PluginTest {
 protected:
  static constexpr char16_t kPub[] = u"http://site.test/pub/";
  void Serve(const Text& url, const std::string& html) { web.Answer(AsSent(url), ScriptedResponse::Page(html)); }
};

// A listing big enough to be read as a folder of its server beside the scan
// of its links (over 256 K units) lists as a small one does.
TEST_F(FolderTest, ABigListingShowsEveryRowWithItsSizeAndDate) {
  std::vector<Row> rows;
  for (int i = 0; i < 3000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, i % 10 == 0 ? "d%04d/" : "f%04d.bin", i);
    rows.push_back(i % 10 == 0 ? Row{name} : Row{name, std::to_string(i)});
  }
  const std::string html = NginxPage("/pub/", rows);
  ASSERT_GT(html.size(), size_t{1} << 18);
  Serve(kPub, html);
  const auto page = host->GoTo(u"\\" + Text(kPub));
  ASSERT_TRUE(page.valid);
  EXPECT_EQ(page.names.size(), 3000u + 2) << "every row, and the page's two entries";
  const auto* file = Record(page, u"f2999.bin");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(SizeOf(*file), 2999u);
  EXPECT_EQ(Written(*file), FileTimeOf(1000000000 - 40));
  const auto* folder = Record(page, u"d2990");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->dwFileAttributes, kDirectory);
}

TEST_F(FolderTest, NginxListingShowsTheRowsSizesDatesAndFoldersWithoutSizeRequests) {
  module.Write("velmora.ini", "GetSizeExtensions=.txt .bin .iso\r\n");
  Load();
  Serve(kPub, Fixture("nginx-1.22.1-exact.html"));
  const auto page = host->GoTo(u"\\" + Text(kPub));
  ASSERT_TRUE(page.valid);
  EXPECT_EQ(Sorted(page.names),
            Sorted({u"[Save page]", u"[Add to bookmark]", u"docs", u"sub folder", u"a&b.txt",
                    u"a-very-long-file-name-that-goes-well-past-fifty-characters.txt", u"empty.txt", u"huge.iso",
                    u"k1023.bin", u"k1024.bin", u"k1536.bin", u"million.dat", u"na\u00efve-\u65e5\u672c.txt",
                    u"one.bin", u"with space.txt"}))
      << "the row up is no entry; folders show without their \"/\"";
  // Exact sizes: no HEAD request for them, even for the extensions asked
  // about. Its dates name no zone: one HEAD of its oldest file for the
  // server's clock, which says nothing here (404), so the dates stay as printed.
  EXPECT_EQ(web.SentUrls(), Urls({kPub, u"http://site.test/pub/a%26b.txt"}));
  EXPECT_EQ(HeadsSent(web), 1u);
  const auto* big = Record(page, u"huge.iso");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(SizeOf(*big), 5368709120ull);
  EXPECT_EQ(big->dwFileAttributes, 0u);
  const auto* text = Record(page, u"a&b.txt");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SizeOf(*text), 10000u);
  EXPECT_EQ(Written(*text), FileTimeOf(1000000000 - 40)) << "09-Sep-2001 01:46 taken as UTC";
  const auto* docs = Record(page, u"docs");
  ASSERT_NE(docs, nullptr);
  EXPECT_EQ(docs->dwFileAttributes, kDirectory);
  EXPECT_EQ(SizeOf(*docs), 0u);
  EXPECT_EQ(Written(*docs), FileTimeOf(1711965600)) << "01-Apr-2024 10:00";
}

// IIS links its rows by their absolute paths: each is named by its part
// below the folder, folders show as folders, and the link up is no entry.
TEST_F(FolderTest, IisRowsAreNamedByTheirFiles) {
  Load();
  Serve(kPub, Fixture("iis-10-longdate.html"));
  const auto page = host->GoTo(u"\\" + Text(kPub));
  ASSERT_TRUE(page.valid);
  EXPECT_EQ(Sorted(page.names),
            Sorted({u"[Save page]", u"[Add to bookmark]", u"docs", u"sub folder", u"a&b.txt",
                    u"a-very-long-file-name-that-goes-well-past-fifty-characters.txt", u"empty.txt", u"huge.iso",
                    u"k1023.bin", u"k1024.bin", u"k1536.bin", u"million.dat", u"na\u00efve-\u65e5\u672c.txt",
                    u"one.bin", u"with space.txt"}));
  const auto* folder = Record(page, u"sub folder");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->dwFileAttributes, kDirectory);
  const auto* big = Record(page, u"huge.iso");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(SizeOf(*big), 5368709120ull);
  EXPECT_EQ(Written(*big), FileTimeOf(1573470660)) << "Monday, November 11, 2019 11:11 AM";
  // The page, and its oldest file asked for the server's clock.
  EXPECT_EQ(web.SentUrls(), Urls({kPub, u"http://site.test/pub/a&b.txt"}));
}

TEST_F(FolderTest, RoundedSizesShowUntilTheServerIsAsked) {
  module.Write("velmora.ini", "GetSizeExtensions=.bin\r\n");
  Load();
  Serve(kPub, Fixture("apache-2.4.72-table.html"));
  ScriptedResponse sized = ScriptedResponse::Status(200, std::string(1536, 'x'));
  web.Answer("http://site.test/pub/k1536.bin", sized);
  web.Answer("http://site.test/pub/k1023.bin", ScriptedResponse::Status(200, std::string(1023, 'x')));
  web.Answer("http://site.test/pub/k1024.bin", ScriptedResponse::Status(200, std::string(1024, 'x')));
  web.Answer("http://site.test/pub/one.bin", ScriptedResponse::Status(200, "1"));
  const auto page = host->GoTo(u"\\" + Text(kPub));
  ASSERT_TRUE(page.valid);
  // Sort links and "Parent Directory" are no entries.
  for (const Text& name : page.names) {
    EXPECT_NE(name[0], u'?') << ToUtf8(name);
    EXPECT_NE(name, u"/");
  }
  // Rounded sizes of the listed extension are asked ("1.0K" is 1023 bytes
  // here); the exact "1" is not; other extensions keep the rounded figure.
  EXPECT_EQ(HeadsSent(web), 3u);
  ASSERT_NE(Record(page, u"k1023.bin"), nullptr);
  EXPECT_EQ(SizeOf(*Record(page, u"k1023.bin")), 1023u);
  ASSERT_NE(Record(page, u"million.dat"), nullptr);
  EXPECT_EQ(SizeOf(*Record(page, u"million.dat")), 1048576u) << "1.0M as that many bytes";
  ASSERT_NE(Record(page, u"docs"), nullptr);
  EXPECT_EQ(Record(page, u"docs")->dwFileAttributes, kDirectory);
}

TEST_F(FolderTest, AFolderListsDirectlyAndShowsOnlyWhatLiesBelowIt) {
  Serve(kPub, NginxPage("/pub/", {{"docs/"}, {"a.txt", "5"}}));
  Serve(u"http://site.test/pub/docs/deeper/", NginxPage("/pub/docs/deeper/", {{"c.txt", "9"}}));
  Serve(u"http://site.test/pub/docs/",
        NginxPage("/pub/docs/", {{"deeper/"}, {"b.txt", "7"}}) + "<a href=\"/other/\">elsewhere</a>"
            "<a href=\"http://other.test/pub/docs/x/\">other host</a>");
  host->GoTo(u"\\" + Text(kPub));
  web.ClearSent();
  const Text docs = u"\\" + Text(kPub) + u"\\docs";
  const auto folder = host->GoTo(docs);
  ASSERT_TRUE(folder.valid);
  EXPECT_EQ(Sorted(folder.names), Sorted({u"b.txt", u"deeper"}))
      << "no page entries, nothing above or on other hosts";
  EXPECT_EQ(web.SentUrls(), Urls({u"http://site.test/pub/docs/"}));
  ASSERT_NE(Record(folder, u"b.txt"), nullptr);
  EXPECT_EQ(SizeOf(*Record(folder, u"b.txt")), 7u);
  ASSERT_NE(Record(folder, u"deeper"), nullptr);
  EXPECT_EQ(Record(folder, u"deeper")->dwFileAttributes, kDirectory);
  // A Linux host walking a copy lists "docs/", which reaches the plugin as
  // "docs\": the same folder.
  const auto walked = host->List(docs + u"\\");
  EXPECT_EQ(Sorted(walked.names), Sorted({u"b.txt", u"deeper"}));
  const auto deeper = host->List(docs + u"\\deeper\\");
  EXPECT_TRUE(deeper.valid);
  EXPECT_EQ(web.SentUrls(), Urls({u"http://site.test/pub/docs/", u"http://site.test/pub/docs/deeper/"}));
  // The host's ".." leads back to the page folder, listed as before.
  const auto up = host->GoTo(u"\\" + Text(kPub));
  EXPECT_TRUE(std::count(up.names.begin(), up.names.end(), u"[Save page]") == 1);
}

TEST_F(FolderTest, AnyPageMakesItsLinksToFoldersBelowItFolders) {
  Serve(u"http://site.test/home.htm",
        "<a href=\"docs/\">Docs</a> <a href=\"../\">Up</a> <a href=\"/top/\">Top</a> <a href=\"x.htm\">X</a>"
        " <a href=\"http://other.test/y/\">Other</a>");
  const auto page = host->GoTo(u"\\http://site.test/home.htm");
  ASSERT_TRUE(page.valid);
  // The links up stay on a page that is no listing, shown by where they
  // lead (a name "../" would be hidden or taken for the host's own).
  EXPECT_EQ(Sorted(page.names), Sorted({u"[Save page]", u"[Add to bookmark]", u"docs", u"top", u"http://site.test/",
                                        u"x.htm", u"http://other.test/y/"}));
  for (const auto& [name, attributes] : std::vector<std::pair<Text, uint32_t>>{
           {u"docs", kDirectory}, {u"top", kDirectory}, {u"http://site.test/", 0u}, {u"http://other.test/y/", 0u}}) {
    const auto* record = Record(page, name);
    ASSERT_NE(record, nullptr) << ToUtf8(name);
    EXPECT_EQ(record->dwFileAttributes, attributes) << ToUtf8(name);
  }
}

// The host's walk of a folder copy: list each folder, descend into every
// folder entry, copy every file.
struct Walk {
  size_t deepest = 0;
  size_t folders = 0;
  size_t listed = 0;  // folders that listed
  std::vector<Text> files;  // remote paths
};
void WalkFolder(InProcessHost& host, const Text& path, size_t depth, Walk& walk) {
  const auto listing = host.List(path);
  ++walk.folders;
  if (listing.valid) ++walk.listed;
  walk.deepest = std::max(walk.deepest, depth);
  for (const auto& record : listing.records) {
    const Text child = path + u"\\" + Text(record.cFileName);
    if (record.dwFileAttributes & kDirectory) {
      WalkFolder(host, child, depth + 1, walk);
    } else {
      walk.files.push_back(child);
    }
  }
}

TEST_F(FolderTest, AFolderThatLinksToItselfForeverEndsAtTheDepthLimit) {
  // Every folder a/ holds a/ again, and a file.
  Text url = u"http://site.test/loop/";
  for (int level = 0; level < 40; ++level) {
    Serve(url, NginxPage("/loop/", {{"a/"}, {"f.txt", "3"}}));
    url += u"a/";
  }
  host->GoTo(u"\\http://site.test/loop/");
  Walk walk;
  host->Status(wfx::FS_STATUS_START, wfx::FS_STATUS_OP_GET_MULTI);
  WalkFolder(*host, u"\\http://site.test/loop/\\a", 1, walk);
  host->Status(wfx::FS_STATUS_END, wfx::FS_STATUS_OP_GET_MULTI);
  EXPECT_EQ(walk.deepest, 16u);
  EXPECT_EQ(walk.folders, 16u);
  EXPECT_EQ(walk.files.size(), 16u);
}

TEST_F(FolderTest, CancellingAListingInsideACopyStopsTheWalk) {
  Serve(kPub, NginxPage("/pub/", {{"a/"}, {"b/"}}));
  Serve(u"http://site.test/pub/a/", NginxPage("/pub/a/", {{"x.txt", "1"}}));
  Serve(u"http://site.test/pub/b/", NginxPage("/pub/b/", {{"y.txt", "1"}}));
  host->GoTo(u"\\" + Text(kPub));
  web.ClearSent();
  host->Status(wfx::FS_STATUS_START, wfx::FS_STATUS_OP_GET_MULTI);
  Callbacks().SetProgressAnswer(1);  // the user cancels the first fetch
  EXPECT_FALSE(host->List(u"\\" + Text(kPub) + u"\\a").valid);
  Callbacks().SetProgressAnswer(0);
  EXPECT_FALSE(host->List(u"\\" + Text(kPub) + u"\\b").valid) << "the rest of the walk asks nothing";
  host->Status(wfx::FS_STATUS_END, wfx::FS_STATUS_OP_GET_MULTI);
  EXPECT_EQ(web.SentUrls(), Urls({u"http://site.test/pub/a/"}));
  // After the copy, the folder lists again.
  EXPECT_TRUE(host->List(u"\\" + Text(kPub) + u"\\b").valid);
}

TEST_F(FolderTest, ACopysWalkLeavesThePanelsPagesAlone) {
  // The panel shows /pub/ with five folders and a page link; a folder copy
  // on the host's worker lists every folder, more than the pages kept.
  std::vector<Row> rows;
  for (const char* folder : {"a/", "b/", "c/", "d/", "e/", "f/"}) {
    rows.push_back({folder});
    Serve(Text(kPub) + FromUtf8(folder), NginxPage("/pub/" + std::string(folder), {{"x.txt", "1"}}));
  }
  Serve(kPub, NginxPage("/pub/", rows) + "<a href=\"page.htm\">page</a>");
  Serve(u"http://site.test/pub/page.htm", "<a href=\"x.htm\">x</a>");
  host->GoTo(u"\\" + Text(kPub));
  host->Status(wfx::FS_STATUS_START, wfx::FS_STATUS_OP_GET_MULTI);
  Walk walk;
  for (const char16_t* folder : {u"a", u"b", u"c", u"d", u"e", u"f"}) {
    WalkFolder(*host, u"\\" + Text(kPub) + u"\\" + folder, 1, walk);
  }
  host->Status(wfx::FS_STATUS_END, wfx::FS_STATUS_OP_GET_MULTI);
  EXPECT_EQ(walk.files.size(), 6u);
  // Opening a link lists the folder on screen once more: from the page the
  // panel listed, not fetched again.
  web.ClearSent();
  EXPECT_EQ(host->Open(u"page.htm").result, wfx::FS_EXEC_SYMLINK);
  EXPECT_EQ(web.SentUrls(), Urls({u"http://site.test/pub/page.htm"}));
  // And a walk of a folder the panel has listed reads that listing.
  web.ClearSent();
  host->Status(wfx::FS_STATUS_START, wfx::FS_STATUS_OP_GET_MULTI);
  EXPECT_TRUE(host->List(u"\\" + Text(kPub)).valid);
  host->Status(wfx::FS_STATUS_END, wfx::FS_STATUS_OP_GET_MULTI);
  EXPECT_TRUE(web.SentUrls().empty());
}

TEST_F(FolderTest, ACopyListsAtMostTenThousandFolders) {
  // Every folder of this server holds two more, without end: past 2^13
  // folders within the depth limit.
  const std::vector<Row> two{{"s0/"}, {"s1/"}, {"f.txt", "3"}};
  const std::string top = "http://site.test/wide/";
  web.AnswerOthers([&](const std::string& url) -> std::optional<ScriptedResponse> {
    if (url.rfind(top, 0) != 0 || url.back() != '/') return std::nullopt;
    return ScriptedResponse::Page(NginxPage(url.substr(std::string("http://site.test").size()), two));
  });
  host->GoTo(u"\\" + FromUtf8(top));
  host->Status(wfx::FS_STATUS_START, wfx::FS_STATUS_OP_GET_MULTI);
  Walk walk;
  WalkFolder(*host, u"\\" + FromUtf8(top) + u"\\s0", 1, walk);
  const int32_t afterwards = host->GetFile(walk.files.front(), module.TextPath("f.txt"));
  host->Status(wfx::FS_STATUS_END, wfx::FS_STATUS_OP_GET_MULTI);
  EXPECT_EQ(walk.listed, kMostFolders);
  const auto messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].text.find(u"more than 10000 folders"), Text::npos) << ToUtf8(messages[0].text);
  EXPECT_EQ(afterwards, wfx::FS_FILE_USERABORT) << "the copy ends";
  // The next copy starts afresh.
  host->Status(wfx::FS_STATUS_START, wfx::FS_STATUS_OP_GET_MULTI);
  EXPECT_TRUE(host->List(u"\\" + FromUtf8(top) + u"\\s1").valid);
  host->Status(wfx::FS_STATUS_END, wfx::FS_STATUS_OP_GET_MULTI);
}

TEST_F(FolderTest, AFolderThatCannotBeListedFailsItsPartOfTheCopyWithOneMessage) {
  Serve(kPub, NginxPage("/pub/", {{"ok/"}, {"gone/"}, {"broken/"}, {"file/"}, {"away/"}, {"up/"}}));
  Serve(u"http://site.test/pub/ok/", NginxPage("/pub/ok/", {{"x.txt", "1"}}));
  web.Answer("http://site.test/pub/gone/", ScriptedResponse::Status(404));
  web.Answer("http://site.test/pub/broken/", ScriptedResponse::Status(500));
  ScriptedResponse zip = ScriptedResponse::Page("PK");
  zip.head.contentType = u"application/zip";
  web.Answer("http://site.test/pub/file/", zip);
  web.Answer("http://site.test/pub/away/", ScriptedResponse::Redirect(302, u"http://other.test/x/"));
  web.Answer("http://site.test/pub/up/", ScriptedResponse::Redirect(301, u"/"));
  host->GoTo(u"\\" + Text(kPub));
  web.ClearSent();
  host->Status(wfx::FS_STATUS_START, wfx::FS_STATUS_OP_GET_MULTI);
  Walk walk;
  for (const char16_t* folder : {u"ok", u"gone", u"broken", u"file", u"away", u"up"}) {
    Callbacks().Clear();
    WalkFolder(*host, u"\\" + Text(kPub) + u"\\" + folder, 1, walk);
    SCOPED_TRACE(ToUtf8(folder));
    const auto messages = Messages();
    if (Text(folder) == u"ok") {
      EXPECT_TRUE(messages.empty());
      continue;
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text.rfind(u"The folder " + Text(kPub) + folder + u"/ is not copied. ", 0), 0u)
        << ToUtf8(messages[0].text);
  }
  host->Status(wfx::FS_STATUS_END, wfx::FS_STATUS_OP_GET_MULTI);
  EXPECT_EQ(walk.files, std::vector<Text>{u"\\" + Text(kPub) + u"\\ok\\x.txt"});
  // Nothing outside the copied folder was asked; the first listing with a
  // file asked it for the server's clock (unanswered: not asked again).
  EXPECT_EQ(web.SentUrls(), Urls({u"http://site.test/pub/ok/", u"http://site.test/pub/ok/x.txt", u"http://site.test/pub/gone/",
                                  u"http://site.test/pub/broken/", u"http://site.test/pub/file/",
                                  u"http://site.test/pub/away/", u"http://site.test/pub/up/"}));
}

}  // namespace
}  // namespace velmora::testing_support
