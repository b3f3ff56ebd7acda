// Fetching pages as a user meets it: the host's Cancel stops a fetch and
// leaves everything as it was, a page that trickles or never ends is ended,
// a page with too many links is cut with one word to the user, a failed
// address is said once and not kept, and settings keep every character.
#include "ScenarioSupport.h"
#include "ScenarioTable.h"
#include "TransferSupport.h"

namespace velmora::scenarios {
namespace {

namespace fs = std::filesystem;

std::string SettingsFile(PluginDriver& d) { return ReadBytes(d.ModuleDir() / "velmora.ini"); }

// A page that arrives slowly, in many pieces: every piece is a progress
// report, and a chance to cancel.
std::string SlowPage(const std::string& name) {
  return "/fault/400000/type=text%2Fhtml&drip=8000,20&key=" + FreshKey(name) + "/" + name + ".htm";
}

void CancelledPageFetchesChangeNothing(PluginDriver& d, const TestServer& s) {
  if (!kHostShowsFetchProgress) {
    GTEST_SKIP() << "this host shows no progress for a page fetch, so it has no Cancel for it: "
                    "the stop entry of a slow page stops it (TheStopEntryEndsASlowPage)";
  }
  ASSERT_TRUE(d.Load());
  const U16 index = s.Http("/site/index.htm");
  Visit(d, index);
  const std::string settings = SettingsFile(d);
  d.ClearRecords();

  // At [Connect]: nothing shown, nothing kept, the host told to do nothing.
  const std::string typed = SlowPage("typed");
  d.SetProgressAnswer(1);
  const Exec connect = ConnectTo(d, s.Http(typed));
  d.SetProgressAnswer(0);
  EXPECT_EQ(connect.result, kExecOk);
  EXPECT_TRUE(Messages(d).empty());
  EXPECT_FALSE(d.Progresses().empty()) << "the fetch reported its progress";
  EXPECT_EQ(SettingsFile(d), settings) << "a cancelled address is not kept";
  EXPECT_EQ(RequestsSeen(s, "GET " + typed), 1u);

  // Following a link.
  const std::string linked = SlowPage("linked");
  d.ClearRecords();
  d.SetProgressAnswer(1);
  const Exec followed = d.Execute(kRoot + index + u"\\" + U(linked));
  d.SetProgressAnswer(0);
  EXPECT_EQ(followed.result, kExecOk);
  EXPECT_EQ(followed.buffer, kRoot + index + u"\\" + U(linked)) << "the host stays where it was";
  EXPECT_TRUE(Messages(d).empty());

  // Listing a page folder: nothing to show.
  const std::string listed = SlowPage("listed");
  d.SetProgressAnswer(1);
  const Listing listing = d.List(kRoot + s.Http(listed));
  d.SetProgressAnswer(0);
  EXPECT_FALSE(listing.valid);
  EXPECT_TRUE(Messages(d).empty());

  // The history is as it was: back from the next page leads to the index.
  Visit(d, s.Http("/site/about.htm"));
  const Exec back = d.Execute(u"\\...");
  EXPECT_EQ(back.result, kExecSymlink);
  EXPECT_EQ(back.buffer, kRoot + index);
}

void ATricklingPageEndsByTheStallRule(PluginDriver& d, const TestServer& s) {
  const StallLimit stallLimit(2);
  ASSERT_TRUE(d.Load());
  // Three bytes a second: the whole page would take 20 s.
  const std::string trickle = "/fault/60/type=text%2Fhtml&drip=1,333&key=" + FreshKey("trickle") + "/trickle.htm";
  d.ClearRecords();
  const Exec connect = ConnectTo(d, s.Http(trickle));
  EXPECT_EQ(connect.result, kExecOk);
  ASSERT_EQ(Messages(d).size(), 1u);
  EXPECT_NE(Utf8(Messages(d)[0].text).find("fewer than 1024 bytes in 2 seconds"), std::string::npos)
      << Utf8(Messages(d)[0].text);
}

void APageFetchHasAnOverallLimit(PluginDriver& d, const TestServer& s) {
  const testing_support::ScopedVariable pageLimit("VELMORA_TEST_PAGE_SECONDS", "2");
  ASSERT_TRUE(d.Load());
  // 20 KB a second, far above the stall rule: the whole page would take 20 s.
  const std::string slow = "/fault/400000/type=text%2Fhtml&drip=2000,100&key=" + FreshKey("endless") + "/endless.htm";
  d.ClearRecords();
  const Exec connect = ConnectTo(d, s.Http(slow));
  EXPECT_EQ(connect.result, kExecOk);
  ASSERT_EQ(Messages(d).size(), 1u);
  EXPECT_NE(Utf8(Messages(d)[0].text).find("did not arrive within 2 seconds"), std::string::npos)
      << Utf8(Messages(d)[0].text);
}

void APageListsAtMostTheLinkLimit(PluginDriver& d, const TestServer& s) {
  const testing_support::ScopedVariable mostLinks("VELMORA_TEST_MOST_LINKS", "50");
  ASSERT_TRUE(d.Load());
  d.ClearRecords();
  const Listing page = Visit(d, s.Http("/links/80.htm"));
  EXPECT_EQ(page.entries.size(), 52u) << "the first 50 links and the two fixed entries";
  EXPECT_NE(page.Find(u"item-0000000.htm"), nullptr);
  EXPECT_NE(page.Find(u"item-0000049.htm"), nullptr);
  EXPECT_EQ(page.Find(u"item-0000050.htm"), nullptr);
  ASSERT_EQ(Messages(d).size(), 1u);
  EXPECT_NE(Utf8(Messages(d)[0].text).find("more than 50 links"), std::string::npos) << Utf8(Messages(d)[0].text);
  // A page within the limit says nothing.
  d.ClearRecords();
  EXPECT_EQ(Visit(d, s.Http("/links/50.htm")).entries.size(), 52u);
  EXPECT_TRUE(Messages(d).empty());
}

void AFailedConnectIsSaidOnceAndNotKept(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  Visit(d, s.Http("/site/index.htm"));
  const std::string settings = SettingsFile(d);
  d.ClearRecords();
  const Exec connect = ConnectTo(d, u"http://127.0.0.1:9/page.htm");
  EXPECT_EQ(connect.result, kExecOk) << "the plugin has said it: the host adds nothing";
  ASSERT_EQ(Messages(d).size(), 1u);
  EXPECT_EQ(Messages(d)[0].title, u"");
  EXPECT_EQ(SettingsFile(d), settings) << "the address that failed is not kept";
  // The next question offers the address that worked.
  d.ClearRecords();
  ConnectTo(d, s.Http("/site/about.htm"));
  ASSERT_FALSE(d.Requests().empty());
  EXPECT_EQ(d.Requests()[0].prefill, s.Http("/site/index.htm"));
}

void SettingsKeepEveryCharacter(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  // A page whose address holds letters no ANSI code page has.
  const U16 page = s.Http("/echo-path/") + u"\u4E2D\u6587-\u00E9.htm";
  Visit(d, page);
  EXPECT_EQ(d.Execute(kRoot + page + u"\\" + kAddBookmark).result, kExecOk);
  const std::string file = SettingsFile(d);
  EXPECT_EQ(file.rfind("\xEF\xBB\xBF", 0), 0u) << "UTF-8 with its mark";
  EXPECT_NE(file.find("LastURL=" + Utf8(page) + "\r\n"), std::string::npos);
  EXPECT_NE(file.find("Bookmark=" + Utf8(page) + "\r\n"), std::string::npos);
  // Read back by the next load: the same address, not "??".
  d.Unload();
  ASSERT_TRUE(d.Load());
  EXPECT_TRUE(InOrder(d.List(kRoot).Names(), {kConnect, kLanguages, page}));
  d.ClearRecords();
  ConnectTo(d, s.Http("/site/index.htm"));
  ASSERT_FALSE(d.Requests().empty());
  EXPECT_EQ(d.Requests()[0].prefill, page);
}

void BrowsingWorksWithAReadOnlySettingsFile(PluginDriver& d, const TestServer& s) {
  ASSERT_TRUE(d.Load());
  Visit(d, s.Http("/site/index.htm"));  // the settings file exists now
  const fs::path settings = d.ModuleDir() / "velmora.ini";
  fs::permissions(settings, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  d.ClearRecords();
  // The page is shown; the address is not kept, and the user hears of it once.
  const Listing about = Visit(d, s.Http("/site/about.htm"));
  EXPECT_TRUE(about.valid);
  ASSERT_EQ(Messages(d).size(), 1u);
  EXPECT_NE(Utf8(Messages(d)[0].text).find("velmora.ini"), std::string::npos) << Utf8(Messages(d)[0].text);
  d.ClearRecords();
  EXPECT_TRUE(Visit(d, s.Http("/site/docs/guide.html")).valid);
  EXPECT_TRUE(Messages(d).empty()) << "once is enough";
  fs::permissions(settings, fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace

void AddPageFetchScenarios(std::vector<Scenario>& table) {
  table.push_back({"CancelledPageFetchesChangeNothing", CancelledPageFetchesChangeNothing});
  table.push_back({"ATricklingPageEndsByTheStallRule", ATricklingPageEndsByTheStallRule});
  table.push_back({"APageFetchHasAnOverallLimit", APageFetchHasAnOverallLimit});
  table.push_back({"APageListsAtMostTheLinkLimit", APageListsAtMostTheLinkLimit});
  table.push_back({"AFailedConnectIsSaidOnceAndNotKept", AFailedConnectIsSaidOnceAndNotKept});
  table.push_back({"SettingsKeepEveryCharacter", SettingsKeepEveryCharacter});
  table.push_back({"BrowsingWorksWithAReadOnlySettingsFile", BrowsingWorksWithAReadOnlySettingsFile});
}

}  // namespace velmora::scenarios
