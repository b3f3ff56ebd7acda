// One name, one address: every link of a page is listed under a name a
// user reads, unique in its folder, and each name copies its own link's
// body. Nothing is hidden by the host's rules for names.
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "ScenarioSupport.h"
#include "ScenarioTable.h"

namespace velmora::scenarios {
namespace {

namespace fs = std::filesystem;

bool IsHiddenByAHost(const U16& name) { return !name.empty() && name[0] == u'.'; }

// Copies the entry `name` of `page` into a folder of its own and gives the
// one file written there.
std::string CopyAlone(PluginDriver& d, const U16& page, const U16& name, const std::string& folder) {
  const fs::path out = d.ScratchDir() / folder;
  fs::create_directories(out);
  EXPECT_EQ(d.GetFile(kRoot + page + u"\\" + name, d.CopyTarget(out, name)), kFileOk) << Utf8(name);
  EXPECT_TRUE(Messages(d).empty()) << MessageTexts(d);
  std::vector<fs::path> files;
  for (const auto& file : fs::directory_iterator(out)) files.push_back(file.path());
  EXPECT_EQ(files.size(), 1u) << Utf8(name);
  return files.size() == 1 ? ReadBytes(files[0]) : std::string();
}

void EveryLinkIsListedUnderANameAUserReads(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const U16 page = s.Http("/site/names/index.htm");
  const Listing listing = Visit(d, page);
  ASSERT_TRUE(listing.valid);
  // The page's own two entries and its seven links, none merged away.
  ASSERT_EQ(listing.entries.size(), 9u) << Utf8(page);
  for (const Entry& entry : listing.entries) {
    if (entry.name != d.SavePageEntry()) EXPECT_FALSE(IsHiddenByAHost(entry.name)) << Utf8(entry.name);
  }

  // Each name with the body of the file its link names.
  struct Expected {
    U16 name;
    std::string body;
  };
  const Expected expected[] = {
      {u"a+b.txt", "body of a+b.txt\n"},
      {u"O'Brien.pdf", "%PDF body of O'Brien.pdf\n"},
      {u"README", "body of README\n"},
      {u"dot.txt", "body of dot.txt\n"},
      {u"/site/names-up.txt", "body of names-up.txt\n"},
      {u"\u041e\u0442\u0447\u0435\u0442.txt", "body of the escaped name\n"},
  };
  int folder = 0;
  for (const Expected& e : expected) {
    d.ClearRecords();
    ASSERT_NE(listing.Find(e.name), nullptr) << Utf8(e.name);
    EXPECT_EQ(CopyAlone(d, page, e.name, "copy" + std::to_string(folder++)), e.body) << Utf8(e.name);
  }
  // "readme" beside "README": its own entry, a counter where the host's
  // files ignore case.
  const auto lower = std::find_if(listing.entries.begin(), listing.entries.end(), [](const Entry& e) {
    return e.name == u"readme" || e.name == u"readme (2)";
  });
  ASSERT_NE(lower, listing.entries.end());
  d.ClearRecords();
  EXPECT_EQ(CopyAlone(d, page, lower->name, "copy-lower"), "body of readme\n");
}

void LongLinksWithOneStartAreToldApart(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const U16 page = s.Http("/site/long-names.htm");
  const Listing listing = Visit(d, page);
  std::vector<U16> names;
  for (const Entry& entry : listing.entries) {
    if (entry.name.rfind(u"/echo-path/", 0) == 0) names.push_back(entry.name);
  }
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(std::set<U16>(names.begin(), names.end()).size(), 3u) << "three names";
  // Each copied under a name of the user's: the shown name with its folder
  // would pass what a Windows path holds.
  std::set<std::string> bodies;
  int copy = 0;
  for (const U16& name : names) {
    EXPECT_LE(name.size(), 259u);
    d.ClearRecords();
    const fs::path target = d.ScratchDir() / ("long" + std::to_string(copy++) + ".txt");
    EXPECT_EQ(d.GetFile(kRoot + page + u"\\" + name, d.HostPath(target)), kFileOk) << Utf8(name);
    EXPECT_TRUE(Messages(d).empty()) << MessageTexts(d);
    bodies.insert(ReadBytes(target));
  }
  const std::string start = "/echo-path/" + std::string(300, 'L');
  EXPECT_EQ(bodies, (std::set<std::string>{start + "1.txt", start + "2.txt", start + "3.txt"}))
      << "each name fetched its own link";
}

void FoldersThatCollideWhenMadeSafeStayApart(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  const U16 page = s.Http("/site/collide/index.htm");
  const Listing listing = Visit(d, page);
  std::vector<U16> folders;
  for (const Entry& entry : listing.entries) {
    if (entry.attributes & 0x10) folders.push_back(entry.name);
  }
  ASSERT_EQ(folders.size(), 8u);
  EXPECT_EQ(std::set<U16>(folders.begin(), folders.end()).size(), 8u);
  // Each folder is entered at its own address.
  for (const U16& folder : folders) d.List(kRoot + page + u"\\" + folder);
  for (const char* path : {"a:b/", "a%3Fb/", "a*b/", "a_b/", "CON/", "con/", "x./", "x/"}) {
    EXPECT_EQ(RequestsSeen(s, std::string("GET /site/collide/") + path), 1u) << path;
  }
}


void LinksResolveAsBrowsersResolveThem(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  // A page whose address ends in a name without a dot: its links are its
  // neighbours, not its children.
  const U16 page = s.Http("/as/text%2Fhtml/resolve/page");
  ASSERT_NE(Visit(d, page).Find(u"other.htm"), nullptr);
  const Exec opened = d.Execute(kRoot + page + u"\\other.htm");
  EXPECT_EQ(opened.result, kExecSymlink);
  EXPECT_EQ(opened.buffer, kRoot + s.Http("/as/text%2Fhtml/resolve/other.htm"));
  // A page whose address ends in a query: the query is no folder.
  d.ClearRecords();
  const U16 sorted = s.Http("/site/resolve/?C=M;O=A");
  ASSERT_NE(Visit(d, sorted).Find(u"y.bin"), nullptr);
  EXPECT_EQ(CopyAlone(d, sorted, u"y.bin", "sorted"), "body of y.bin\n");
}

}  // namespace

void AddNameScenarios(std::vector<Scenario>& table) {
  table.push_back({"EveryLinkIsListedUnderANameAUserReads", EveryLinkIsListedUnderANameAUserReads});
  table.push_back({"LongLinksWithOneStartAreToldApart", LongLinksWithOneStartAreToldApart});
  table.push_back({"FoldersThatCollideWhenMadeSafeStayApart", FoldersThatCollideWhenMadeSafeStayApart});
  table.push_back({"LinksResolveAsBrowsersResolveThem", LinksResolveAsBrowsersResolveThem});
}

}  // namespace velmora::scenarios
