// The plugin object in this process: "[Connect]", entering pages, going
// back, bookmarks and the language folder, with the requests each step
// sends.
#include <gtest/gtest.h>

#include "tests/support/PluginTest.h"

namespace velmora::testing_support {
namespace {

using NavigationTest = PluginTest;

TEST_F(NavigationTest, ConnectAsksForAnAddressAndFetchesThePageOnce) {
  const auto root = host->GoTo(u"\\");
  EXPECT_EQ(Sorted(root.names), Sorted({u"[Connect]", u"Choose Language"}));

  const ExecAnswer connected = ConnectTo(kIndex);
  EXPECT_EQ(connected.result, wfx::FS_EXEC_SYMLINK);
  EXPECT_EQ(connected.path, u"\\" + Text(kIndex));
  ASSERT_EQ(Callbacks().Requests().size(), 1u);
  const RequestCall question = Callbacks().Requests()[0];
  EXPECT_EQ(question.type, wfx::RT_URL);
  EXPECT_EQ(question.prefill, kDefaultStartUrl);
  EXPECT_EQ(question.maxLen, wfx::kInputBufferSize);
  EXPECT_EQ(module.Read("velmora.ini"), "\xEF\xBB\xBFLastURL=http://site.test/index.htm\r\n");

  // The root listed again and the page followed: the one fetch of the command.
  EXPECT_EQ(web.SentUrls(), Urls({kIndex}));
  EXPECT_EQ(web.Sent()[0].method, HttpMethod::Get);
  EXPECT_EQ(Sorted(host->Screen().names),
            Sorted({u"[Save page]", u"[Add to bookmark]", u"about.htm", u"files/readme.txt"}));

  // The next "[Connect]" offers the address typed last.
  Callbacks().Cancel();
  EXPECT_EQ(host->Execute(u"\\[Connect]").path, u"\\");
  EXPECT_EQ(Callbacks().Requests().back().prefill, kIndex);
}

TEST_F(NavigationTest, CancelledConnectStaysInTheRootAndStoresNothing) {
  host->GoTo(u"\\");
  Callbacks().Cancel();
  const ExecAnswer answer = host->Open(u"[Connect]");
  EXPECT_EQ(answer.result, wfx::FS_EXEC_SYMLINK);
  EXPECT_EQ(answer.path, u"\\");
  EXPECT_TRUE(web.Sent().empty());
  EXPECT_FALSE(module.Exists("velmora.ini"));
}

TEST_F(NavigationTest, PageLinksAreFetchedAndFollowedFileLinksLeftToTheHost) {
  ConnectTo(kIndex);
  const ExecAnswer file = host->Open(u"files/readme.txt");
  EXPECT_EQ(file.result, wfx::FS_EXEC_YOURSELF);
  EXPECT_EQ(file.path, u"\\" + Text(kIndex) + u"\\files/readme.txt") << "the buffer is left alone";

  const ExecAnswer about = host->Open(u"about.htm");
  EXPECT_EQ(about.result, wfx::FS_EXEC_SYMLINK);
  EXPECT_EQ(about.path, u"\\" + Text(kAbout));
  EXPECT_EQ(Sorted(host->Screen().names), Sorted({u"[Save page]", u"[Add to bookmark]", u"index.htm"}));
  EXPECT_EQ(web.SentUrls(), Urls({kIndex, kAbout}));
}

TEST_F(NavigationTest, GoingBackFetchesThePageBeforeAgain) {
  ConnectTo(kIndex);
  host->Open(u"about.htm");
  web.ClearSent();
  const ExecAnswer back = host->Open(u"...");
  EXPECT_EQ(back.result, wfx::FS_EXEC_YOURSELF) << "inside a page, \"...\" is no back command";

  const ExecAnswer command = host->Execute(u"\\...");
  EXPECT_EQ(command.result, wfx::FS_EXEC_SYMLINK);
  EXPECT_EQ(command.path, u"\\" + Text(kIndex));
  EXPECT_EQ(web.SentUrls(), Urls({kIndex}));
  // The listing of the path it answered shows the page just fetched.
  EXPECT_EQ(host->GoTo(command.path).names.size(), 4u);
  EXPECT_EQ(web.SentUrls(), Urls({kIndex}));
}

TEST_F(NavigationTest, BackBeforeAnyPageIsAnErrorShownToTheUser) {
  EXPECT_EQ(host->Execute(u"\\...").result, wfx::FS_EXEC_OK);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].title, u"");
}

TEST_F(NavigationTest, BookmarksAreAddedListedOpenedAndDeleted) {
  ConnectTo(kIndex);
  EXPECT_EQ(host->Open(u"[Add to bookmark]").result, wfx::FS_EXEC_OK);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].title, u"[Add to bookmark]");
  EXPECT_EQ(Messages()[0].text, u"[" + Text(kIndex) + u"] added to bookmark");
  EXPECT_NE(module.Read("velmora.ini").find("Bookmark=http://site.test/index.htm\r\n"), std::string::npos);

  // The bookmark survives a new load of the module and opens like a link.
  Load();
  web.ClearSent();
  EXPECT_EQ(Sorted(host->GoTo(u"\\").names), Sorted({u"[Connect]", u"Choose Language", kIndex}));
  const ExecAnswer opened = host->Open(kIndex);
  EXPECT_EQ(opened.result, wfx::FS_EXEC_SYMLINK);
  EXPECT_EQ(opened.path, u"\\" + Text(kIndex));
  EXPECT_EQ(web.SentUrls(), Urls({kIndex}));

  // Deleting works on the root's entries only, whatever was listed last.
  EXPECT_FALSE(Plugin().Delete(u"\\" + Text(kIndex) + u"\\about.htm"));
  EXPECT_TRUE(Plugin().Delete(u"\\" + Text(kIndex)));
  EXPECT_EQ(Sorted(host->GoTo(u"\\").names), Sorted({u"[Connect]", u"Choose Language"}));
  EXPECT_EQ(module.Read("velmora.ini").find("Bookmark="), std::string::npos);
}

TEST_F(NavigationTest, ChoosingALanguageSwitchesTheTextsWithoutARequest) {
  // A translation: the English file with two texts replaced.
  std::string german = module.Read("velmora_english.lng");
  german.replace(german.find("[Connect]"), 9, "[Verbinden]");
  german.replace(german.find("Choose Language"), 15, "Sprache");
  module.Write("velmora_deutsch.lng", german);

  host->GoTo(u"\\");
  EXPECT_EQ(host->Open(u"Choose Language").path, u"\\Choose Language");
  EXPECT_EQ(Sorted(host->Screen().names), Sorted({u"velmora_deutsch", u"velmora_english"}));

  const ExecAnswer chosen = host->Open(u"velmora_deutsch");
  EXPECT_EQ(chosen.result, wfx::FS_EXEC_SYMLINK);
  EXPECT_EQ(chosen.path, u"\\");
  EXPECT_EQ(Sorted(host->Screen().names), Sorted({u"[Verbinden]", u"Sprache"}));
  EXPECT_NE(module.Read("velmora.ini").find("Language=velmora_deutsch\r\n"), std::string::npos);
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(web.Sent().empty());
}

}  // namespace
}  // namespace velmora::testing_support
