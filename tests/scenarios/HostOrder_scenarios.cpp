// The plugin driven in the order a real file manager calls it: status calls
// around every listing, command and copy; the folder on screen listed once
// more right after a command that sends the host elsewhere; copy targets
// with the entry's name appended as the host shows it. The server's request
// log proves that every navigation costs one request.
#include "ScenarioSupport.h"
#include "ScenarioTable.h"

namespace velmora::scenarios {
namespace {

namespace fs = std::filesystem;

// Status operations of the host interface.
enum : int { kStart = 0, kEnd = 1, kOpList = 1, kOpGetSingle = 2, kOpExecute = 11 };

class Host {
 public:
  Host(PluginDriver& d, const TestServer& s) : d_(d), s_(s) {}

  Listing List(const U16& folder) {
    d_.StatusInfo(folder, kStart, kOpList);
    Listing listing = d_.List(folder);
    d_.StatusInfo(folder, kEnd, kOpList);
    screen_ = folder;
    return listing;
  }
  // Opens `name` in the folder on screen; after -2 the host lists that
  // folder once more, then the path it was sent to.
  Exec Open(const U16& name, Listing* followed = nullptr, Listing* again = nullptr) {
    const U16 folder = screen_ == kRoot ? kRoot : screen_ + u"\\";
    d_.StatusInfo(folder, kStart, kOpExecute);
    const Exec exec = d_.Execute(folder + name);
    d_.StatusInfo(folder, kEnd, kOpExecute);
    if (exec.result == kExecSymlink) {
      const Listing old = List(screen_);
      if (again) *again = old;
      const Listing next = List(exec.buffer);
      if (followed) *followed = next;
    }
    return exec;
  }
  int Copy(const U16& name, const fs::path& into) {
    const U16 folder = screen_ + u"\\";
    d_.StatusInfo(folder, kStart, kOpGetSingle);
    const int result = d_.GetFile(folder + name, d_.CopyTarget(into, name));
    d_.StatusInfo(folder, kEnd, kOpGetSingle);
    return result;
  }
  // Requests the server got for `path` so far; the scenarios that count
  // skip where the server keeps no log.
  size_t Got(const std::string& path) const { return s_.Received("GET " + path).value(); }

 private:
  PluginDriver& d_;
  const TestServer& s_;
  U16 screen_ = kRoot;
};

// Counting requests needs the server's log: without one the scenario says so.
constexpr const char* kNoRequestLog = "the test server keeps no request log: the requests cannot be counted";

void FollowingAPageCostsOneRequest(PluginDriver& d, const TestServer& s) {
  if (s.requestLog.empty()) GTEST_SKIP() << kNoRequestLog;
  ASSERT_TRUE(d.Load());
  Host host(d, s);
  const std::string indexPath = "/site/index.htm", aboutPath = "/site/about.htm";
  const U16 index = s.Http(indexPath), about = s.Http(aboutPath);
  const size_t indexBefore = host.Got(indexPath), aboutBefore = host.Got(aboutPath);
  host.List(kRoot);

  d.Answer(true, index);
  Listing root, page;
  EXPECT_EQ(host.Open(kConnect, &page, &root).result, kExecSymlink);
  EXPECT_EQ(root.Names(), (std::vector<U16>{kConnect, kLanguages})) << "the root stays the root";
  EXPECT_NE(page.Find(u"about.htm"), nullptr);
  EXPECT_EQ(host.Got(indexPath), indexBefore + 1);

  // Into a page link: the page on screen is listed again with its own
  // links, the followed page with its links, one request in all.
  Listing again, followed;
  d.ClearRecords();
  EXPECT_EQ(host.Open(u"about.htm", &followed, &again).result, kExecSymlink);
  EXPECT_EQ(again.Names(), page.Names());
  EXPECT_TRUE(InOrder(followed.Names(), {u"docs/guide.html", u"index.htm"}));
  EXPECT_EQ(followed.Find(u"style.css"), nullptr);
  EXPECT_TRUE(Messages(d).empty());
  EXPECT_EQ(d.Progresses().size(), kPageFetchReports) << "one page fetch";
  EXPECT_EQ(host.Got(aboutPath), aboutBefore + 1);
  EXPECT_EQ(host.Got(indexPath), indexBefore + 1);

  // Links of the followed page resolve against it: back into index.htm.
  EXPECT_EQ(host.Open(u"index.htm", &followed, &again).result, kExecSymlink);
  EXPECT_EQ(again.Names().size(), 4u) << "about.htm's own entries";
  EXPECT_NE(followed.Find(u"files/readme.txt"), nullptr);
  EXPECT_EQ(host.Got(indexPath), indexBefore + 2);

  // After a copy the user's refresh fetches; the host reads the folder
  // twice in a row, which fetches once.
  EXPECT_EQ(host.Copy(u"files/readme.txt", d.ScratchDir()), kFileOk);
  host.List(kRoot + index);
  host.List(kRoot + index);
  EXPECT_EQ(host.Got(indexPath), indexBefore + 3);
}

void CopiesWithTheShownName(PluginDriver& d, const TestServer& s) {
  if (s.requestLog.empty()) GTEST_SKIP() << kNoRequestLog;
  ASSERT_TRUE(d.Load());
  Host host(d, s);
  const U16 index = s.Http("/site/index.htm");
  host.List(kRoot);
  d.Answer(true, index);
  host.Open(kConnect);
  const fs::path out = d.ScratchDir();
  // A link with a folder part lands in the chosen folder, under the
  // plugin's name for its URL.
  EXPECT_EQ(host.Copy(u"files/readme.txt", out), kFileOk);
  EXPECT_EQ(ReadBytes(out / "readme.txt"), ReadBytes(SiteDir() / "files" / "readme.txt"));
  EXPECT_EQ(host.Copy(u"images/logo.png", out), kFileOk);
  EXPECT_EQ(ReadBytes(out / "logo.png"), ReadBytes(SiteDir() / "images" / "logo.png"));
  // The page-saving entry: the page as the server sent it, in that folder.
  const size_t before = host.Got("/site/index.htm");
  EXPECT_GE(before, 1u) << "the connect's request is in the log";
  EXPECT_EQ(host.Copy(d.SavePageEntry(), out), kFileOk);
  EXPECT_EQ(ReadBytes(out / "index.htm"), ReadBytes(SiteDir() / "index.htm"));
  EXPECT_EQ(host.Got("/site/index.htm"), before) << "saving sends no request";
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 3);
  EXPECT_TRUE(Messages(d).empty());
}

const char kGermanTexts[] =
    "[Verbinden]\r\nURL holen\r\n[Lesezeichen]\r\nLade \r\nFertig\r\n[%s] gemerkt\r\n"
    "Sprachen\r\n";

void LanguageSwitchInHostOrder(PluginDriver& d, const TestServer& s) {
  WriteBytes(d.ModuleDir() / "velmora_deutsch.lng", kGermanTexts);  // seven lines
  ASSERT_TRUE(d.Load());
  Host host(d, s);
  host.List(kRoot);
  Listing languages;
  host.Open(kLanguages, &languages);
  ASSERT_NE(languages.Find(u"velmora_deutsch"), nullptr);
  d.ClearRecords();
  // The host lists the folder under its old name right after the switch.
  Listing again, root;
  EXPECT_EQ(host.Open(u"velmora_deutsch", &root, &again).result, kExecSymlink);
  EXPECT_EQ(again.Names(), languages.Names());
  EXPECT_EQ(root.Names(), (std::vector<U16>{u"[Verbinden]", u"Sprachen"}));
  EXPECT_TRUE(Messages(d).empty());
  EXPECT_TRUE(d.Progresses().empty()) << "no page fetched";

  // The seven-line file keeps the English name of the page-saving entry.
  d.Answer(true, s.Http("/site/index.htm"));
  Listing page;
  host.Open(u"[Verbinden]", &page);
  EXPECT_NE(page.Find(d.SavePageEntry()), nullptr);
  EXPECT_NE(page.Find(u"[Lesezeichen]"), nullptr);
}

}  // namespace

void AddHostOrderScenarios(std::vector<Scenario>& table) {
  table.push_back({"FollowingAPageCostsOneRequest", FollowingAPageCostsOneRequest});
  table.push_back({"CopiesWithTheShownName", CopiesWithTheShownName});
  table.push_back({"LanguageSwitchInHostOrder", LanguageSwitchInHostOrder});
}

}  // namespace velmora::scenarios
