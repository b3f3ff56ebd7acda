// Server directory listings as folders: sizes and dates from the rows,
// folder entries, the links up hidden, and a host's walk of a folder copy
// (the test server's /dirtree/, /dirloop/, /widetree/ and /dirmixed/,
// nginx autoindex pages): its depth and folder limits, and folders that
// cannot be listed.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "ScenarioSupport.h"
#include "ScenarioTable.h"
#include "TransferSupport.h"

namespace velmora::scenarios {
namespace {

constexpr uint32_t kDirectory = 0x10;
constexpr int kStart = 0, kEnd = 1, kOpGetMulti = 3;

// "09-Sep-2001 01:46", as every /dirtree/ row shows it, taken as UTC.
constexpr uint64_t kRowDate = (1000000000ull - 40 + 11644473600ull) * 10000000ull;

// What the server's log holds: request lines that begin with `prefix`.
size_t LoggedRequests(const TestServer& s, const std::string& prefix) {
  const std::optional<size_t> seen = s.ReceivedStartingWith(prefix);
  EXPECT_TRUE(seen.has_value()) << "the test server keeps no request log (VELMORA_TEST_REQUEST_LOG)";
  return seen.value_or(0);
}

// The bytes of /dirtree/ file <i> `level` folders down: its path repeated
// to 50 + 97 i + 31 level bytes.
std::string TreeFile(const std::string& path, int level, int i) {
  const size_t size = 50 + 97 * i + 31 * level;
  std::string bytes;
  while (bytes.size() < size) bytes += path;
  return bytes.substr(0, size);
}

// Checks the local copy of the /dirtree/ folder `path` (`level` down).
size_t CheckTree(const std::filesystem::path& local, const std::string& path, int level) {
  size_t checked = 0;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "file" + std::to_string(i) + ".dat";
    EXPECT_EQ(ReadBytes(local / name), TreeFile(path + name, level, i)) << path + name;
    ++checked;
  }
  for (int i = 0; i < (level < 3 ? 2 : 0); ++i) {
    const std::string sub = "sub" + std::to_string(i);
    checked += CheckTree(local / sub, path + sub + "/", level + 1);
  }
  size_t held = 0;
  for (const auto& item : std::filesystem::directory_iterator(local)) held += item.is_regular_file() ? 1 : 0;
  EXPECT_EQ(held, 3u) << local.string() << ": nothing but the folder's files";
  return checked;
}

void ListingShowsRowsSizesDatesAndFolders(PluginDriver& d, const TestServer& s) {
  if (s.requestLog.empty()) GTEST_SKIP() << "the test server keeps no request log";
  WriteBytes(d.ModuleDir() / "velmora.ini", "GetSizeExtensions=.dat\r\n");
  ASSERT_TRUE(d.Load());
  const std::string key = FreshKey("rows");
  const U16 top = s.Http("/dirtree/" + key + "/");
  const Listing page = Visit(d, top);
  ASSERT_TRUE(page.valid);
  std::vector<U16> names = page.Names();
  std::sort(names.begin(), names.end());
  std::vector<U16> expected = {d.SavePageEntry(), kAddBookmark, u"sub0", u"sub1", u"file0.dat", u"file1.dat",
                               u"file2.dat"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected) << "only the listing's rows: not the links up (\"../\", \"../../\"), nor those to "
                                "another folder or server beside the rows";
  for (const U16& folder : {U16(u"sub0"), U16(u"sub1")}) {
    const Entry* entry = page.Find(folder);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->attributes, kDirectory);
    EXPECT_EQ(entry->size, 0u);
  }
  const Entry* file = page.Find(u"file2.dat");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->attributes, 0u);
  EXPECT_EQ(file->size, 244u);
  EXPECT_EQ(file->written, kRowDate);
  EXPECT_EQ(file->created, kRowDate);
  // Exact sizes: no HEAD for them, although .dat is an extension to size;
  // its dates name no zone: one HEAD of a file for the server's clock
  // (which gives no date here, so the dates stay as printed).
  EXPECT_EQ(LoggedRequests(s, "HEAD /dirtree/" + key), 1u);
  EXPECT_EQ(LoggedRequests(s, "GET /dirtree/" + key), 1u);

  // A folder entry lists directly: its own listing, one request.
  const Listing sub = d.List(kRoot + top + u"\\sub1");
  ASSERT_TRUE(sub.valid);
  names = sub.Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<U16>{u"file0.dat", u"file1.dat", u"file2.dat", u"sub0", u"sub1"}))
      << "no page entries, nothing outside the folder";
  ASSERT_NE(sub.Find(u"file1.dat"), nullptr);
  EXPECT_EQ(sub.Find(u"file1.dat")->size, 50u + 97u + 31u);
  EXPECT_EQ(RequestsSeen(s, "GET /dirtree/" + key + "/sub1/"), 1u);
  EXPECT_EQ(LoggedRequests(s, "GET /dirtree/" + key), 2u);

  // Its file's answer carries no date: the copy is dated as its row.
  const std::filesystem::path out = d.ScratchDir() / ("rows-" + key);
  std::filesystem::create_directories(out);
  EXPECT_EQ(d.GetFile(kRoot + top + u"\\sub1\\file1.dat", d.CopyTarget(out, u"file1.dat")), kFileOk);
  EXPECT_EQ(ModifiedUnixSeconds(out / "file1.dat"), 1000000000 - 40) << "09-Sep-2001 01:46 UTC";
  d.Unload();
}

void LoopEndsAtTheDepthLimit(PluginDriver& d, const TestServer& s) {
  if (s.requestLog.empty()) GTEST_SKIP() << "the test server keeps no request log";
  ASSERT_TRUE(d.Load());
  const std::string key = FreshKey("loop");
  const U16 top = s.Http("/dirloop/" + key + "/");
  ASSERT_TRUE(Visit(d, top).valid);
  const std::filesystem::path out = d.ScratchDir() / ("loop-" + key);
  Walk walk;
  d.StatusInfo(kRoot + top, kStart, kOpGetMulti);
  CopyFolder(d, kRoot + top + u"\\a", out / "a", 1, walk);
  d.StatusInfo(kRoot + top, kEnd, kOpGetMulti);
  // a/ holds a/ forever: sixteen levels of folders, then none.
  EXPECT_EQ(walk.deepest, 16u);
  EXPECT_EQ(walk.folders, 16u);
  EXPECT_EQ(walk.files, 16u);
  EXPECT_EQ(walk.failed, 0u);
  // The page and the sixteen folders, each listed once; one GET per file.
  EXPECT_EQ(LoggedRequests(s, "GET /dirloop/" + key), 17u + 16u);
  std::filesystem::path deepest = out;
  for (int level = 0; level < 16; ++level) deepest /= "a";
  EXPECT_EQ(ReadBytes(deepest / "f.txt"), "loop");
  EXPECT_FALSE(std::filesystem::exists(deepest / "a"));
  d.Unload();
}

void TreeCopiesByteForByte(PluginDriver& d, const TestServer& s) {
  if (s.requestLog.empty()) GTEST_SKIP() << "the test server keeps no request log";
  WriteBytes(d.ModuleDir() / "velmora.ini", "GetSizeExtensions=.dat\r\n");
  ASSERT_TRUE(d.Load());
  const std::string key = FreshKey("tree");
  const U16 top = s.Http("/dirtree/" + key + "/");
  ASSERT_TRUE(Visit(d, top).valid);
  const std::filesystem::path out = d.ScratchDir() / ("tree-" + key);
  Walk walk;
  d.StatusInfo(kRoot + top, kStart, kOpGetMulti);
  CopyFolder(d, kRoot + top + u"\\sub0", out / "sub0", 1, walk);
  d.StatusInfo(kRoot + top, kEnd, kOpGetMulti);
  // sub0 and the folders below it down to level 3: 1 + 2 + 4 folders,
  // three files each.
  EXPECT_EQ(walk.folders, 7u);
  EXPECT_EQ(walk.files, 21u);
  EXPECT_EQ(walk.failed, 0u);
  EXPECT_EQ(CheckTree(out / "sub0", "/dirtree/" + key + "/sub0/", 1), 21u);
  // One GET per folder and per file; no HEAD but the page's one for the
  // server's clock; nothing outside the folder.
  EXPECT_EQ(LoggedRequests(s, "GET /dirtree/" + key + "/sub0/"), 7u + 21u);
  EXPECT_EQ(LoggedRequests(s, "GET /dirtree/" + key + "/sub1/"), 0u);
  EXPECT_EQ(LoggedRequests(s, "HEAD /dirtree/" + key), 1u);
  EXPECT_EQ(LoggedRequests(s, "GET /elsewhere/"), 0u);
  d.Unload();
}

// A server whose every folder holds 50 more (and a file): the copy lists at
// most the folder limit (lowered to 100 here), says so once and ends, and
// nothing past the limit is asked.
void WideTreeCopyEndsAtTheFolderLimit(PluginDriver& d, const TestServer& s) {
  if (s.requestLog.empty()) GTEST_SKIP() << "the test server keeps no request log";
  constexpr size_t kMost = 100;
  const testing_support::ScopedVariable mostFolders("VELMORA_TEST_MOST_FOLDERS", std::to_string(kMost));
  ASSERT_TRUE(d.Load());
  const std::string key = FreshKey("wide");
  const U16 top = s.Http("/widetree/" + key + "/");
  const Listing page = Visit(d, top);
  ASSERT_TRUE(page.valid);
  ASSERT_NE(page.Find(u"w49"), nullptr) << "50 folders wide";
  const std::filesystem::path out = d.ScratchDir() / ("wide-" + key);
  d.ClearRecords();
  Walk walk;
  d.StatusInfo(kRoot + top, kStart, kOpGetMulti);
  CopyFolder(d, kRoot + top + u"\\w00", out / "w00", 1, walk);
  // The copy has ended: a file of the panel's listing is not copied either.
  const int afterwards = d.GetFile(kRoot + top + u"\\f.txt", d.CopyTarget(out, u"f.txt"));
  d.StatusInfo(kRoot + top, kEnd, kOpGetMulti);
  const std::vector<Request> messages = Messages(d);
  std::cout << "[ walked ] " << walk.folders << " folders asked for, " << walk.listed << " listed, " << walk.files
            << " files\n";
  EXPECT_EQ(walk.listed, kMost);
  EXPECT_GT(walk.folders, kMost) << "the walk went on past the limit, as a host that goes on would";
  EXPECT_EQ(walk.files, kMost) << "each listed folder's file, and no more";
  EXPECT_EQ(walk.failed, 0u);
  EXPECT_EQ(afterwards, kFileUserAbort) << "the copy ends";
  EXPECT_FALSE(std::filesystem::exists(out / "f.txt"));
  ASSERT_EQ(messages.size(), 1u) << MessageTexts(d);
  EXPECT_NE(Utf8(messages[0].text).find("more than 100 folders"), std::string::npos) << Utf8(messages[0].text);
  // The page, then one GET per listed folder and per copied file: nothing
  // past the limit, no HEAD but the page's one for the server's clock.
  EXPECT_EQ(LoggedRequests(s, "GET /widetree/" + key + "/"), 1u + kMost + kMost);
  EXPECT_EQ(LoggedRequests(s, "GET /widetree/" + key + "/w00/"), kMost + kMost);
  EXPECT_EQ(RequestsSeen(s, "GET /widetree/" + key + "/f.txt"), 0u);
  EXPECT_EQ(LoggedRequests(s, "HEAD /widetree/" + key), 1u);
  // The next copy starts afresh.
  d.StatusInfo(kRoot + top, kStart, kOpGetMulti);
  EXPECT_TRUE(d.List(kRoot + top + u"\\w01").valid);
  d.StatusInfo(kRoot + top, kEnd, kOpGetMulti);
  d.Unload();
}

// A folder whose sub-folders answer 404, 500, a file, a redirect to another
// site and one out of the folder: each of them fails its part of the copy
// with one message naming it, the rest is copied, and nothing outside the
// copied folder is asked.
void FoldersThatCannotBeListedFailAlone(PluginDriver& d, const TestServer& s) {
  if (s.requestLog.empty()) GTEST_SKIP() << "the test server keeps no request log";
  ASSERT_TRUE(d.Load());
  const std::string key = FreshKey("mixed");
  const std::string folder = "/dirmixed/" + key + "/";
  const U16 top = s.Http(folder);
  ASSERT_TRUE(Visit(d, top).valid);
  const std::filesystem::path out = d.ScratchDir() / ("mixed-" + key);
  std::filesystem::create_directories(out);
  Walk walk;
  d.StatusInfo(kRoot + top, kStart, kOpGetMulti);
  for (const char* name : {"ok", "gone", "broken", "file", "away", "up"}) {
    SCOPED_TRACE(name);
    d.ClearRecords();
    const size_t listedBefore = walk.listed;
    CopyFolder(d, kRoot + top + u"\\" + U(name), out / name, 1, walk);
    const std::vector<Request> messages = Messages(d);
    if (std::string(name) == "ok") {
      EXPECT_EQ(walk.listed, listedBefore + 1);
      EXPECT_TRUE(messages.empty()) << MessageTexts(d);
    } else {
      EXPECT_EQ(walk.listed, listedBefore) << "nothing listed";
      ASSERT_EQ(messages.size(), 1u) << MessageTexts(d);
      EXPECT_EQ(messages[0].title, u"");
      const std::string text = Utf8(messages[0].text);
      EXPECT_EQ(text.rfind("The folder " + Utf8(top) + name + "/ is not copied. ", 0), 0u) << text;
      std::cout << "[ message ] " << text << "\n";
    }
    EXPECT_EQ(RequestsSeen(s, "GET " + folder + name + "/"), 1u);
  }
  d.ClearRecords();
  EXPECT_EQ(d.GetFile(kRoot + top + u"\\top.txt", d.CopyTarget(out, u"top.txt")), kFileOk);
  d.StatusInfo(kRoot + top, kEnd, kOpGetMulti);
  EXPECT_TRUE(Messages(d).empty()) << MessageTexts(d);
  // The rest is copied.
  EXPECT_EQ(walk.files, 1u);
  EXPECT_EQ(walk.failed, 0u);
  EXPECT_EQ(ReadBytes(out / "ok" / "x.txt"), "x");
  EXPECT_EQ(ReadBytes(out / "top.txt"), "top");
  // The page, six folders, two files; nothing elsewhere.
  EXPECT_EQ(LoggedRequests(s, "GET " + folder), 1u + 6u + 2u);
  EXPECT_EQ(LoggedRequests(s, "GET /elsewhere/" + key), 0u) << "neither redirect was followed";
  EXPECT_EQ(LoggedRequests(s, "HEAD " + folder), 1u) << "the page's one, for the server's clock";
  d.Unload();
}

}  // namespace

void AddFolderScenarios(std::vector<Scenario>& table) {
  table.push_back({"FoldersListingShowsRowsSizesDatesAndFolders", &ListingShowsRowsSizesDatesAndFolders});
  table.push_back({"FoldersLoopEndsAtTheDepthLimit", &LoopEndsAtTheDepthLimit});
  table.push_back({"FoldersTreeCopiesByteForByte", &TreeCopiesByteForByte});
  table.push_back({"FoldersWideTreeCopyEndsAtTheFolderLimit", &WideTreeCopyEndsAtTheFolderLimit});
  table.push_back({"FoldersThatCannotBeListedFailAlone", &FoldersThatCannotBeListedFailAlone});
}

}  // namespace velmora::scenarios
