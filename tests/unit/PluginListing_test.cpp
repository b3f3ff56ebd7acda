// The plugin object in this process: what the root, a page folder and the
// language folder list, and when a listing sends a request.
#include <gtest/gtest.h>

#include "tests/support/PluginTest.h"

namespace velmora::testing_support {
namespace {

using ListingTest = PluginTest;

TEST_F(ListingTest, RootListsTheCommandsAndTheStoredBookmarks) {
  module.Write("velmora.ini", "Bookmark=http://b.test/;http://a.test/x.htm\r\n");
  Load();
  const auto root = host->GoTo(u"\\");
  ASSERT_TRUE(root.valid);
  EXPECT_EQ(Sorted(root.names),
            Sorted({u"[Connect]", u"Choose Language", u"http://a.test/x.htm", u"http://b.test/"}));
  EXPECT_TRUE(web.Sent().empty());
  // "[Connect]" is an entry, not a folder.
  EXPECT_FALSE(host->List(u"\\[Connect]").valid);
  EXPECT_TRUE(web.Sent().empty());
}

TEST_F(ListingTest, PageFolderListsItsLinksBesideTheTwoCommands) {
  const auto page = host->GoTo(u"\\" + Text(kIndex));
  ASSERT_TRUE(page.valid);
  EXPECT_EQ(Sorted(page.names),
            Sorted({u"[Save page]", u"[Add to bookmark]", u"about.htm", u"files/readme.txt"}))
      << "the mailto link is no entry";
  EXPECT_EQ(web.SentUrls(), Urls({kIndex}));
  // Entries without an asked size show the fixed one.
  for (const wfx::FindDataW& record : page.records) EXPECT_EQ(record.nFileSizeLow, 100u);
  EXPECT_TRUE(Callbacks().ProgressCalls().empty()) << "this host shows no progress for a listing";
  // Where the host shows it, one report names the page and the "Get URL" text.
  LoadForAHostShowingFetchProgress();
  ASSERT_TRUE(host->GoTo(u"\\" + Text(kIndex)).valid);
  ASSERT_EQ(Callbacks().ProgressCalls().size(), 1u);
  EXPECT_EQ(Callbacks().ProgressCalls()[0].source, kIndex);
  EXPECT_EQ(Callbacks().ProgressCalls()[0].target, u"Get URL");
  EXPECT_EQ(Callbacks().ProgressCalls()[0].percent, 100);
}

TEST_F(ListingTest, TheHostReadingAFolderTwiceFetchesOnceARefreshAfterACopyAgain) {
  host->GoTo(u"\\" + Text(kIndex));
  host->GoTo(u"\\" + Text(kIndex));
  EXPECT_EQ(web.SentUrls(), Urls({kIndex}));
  host->Copy(u"[Save page]", TargetIn(out, u"[Save page]"));
  host->GoTo(u"\\" + Text(kIndex));
  EXPECT_EQ(web.SentUrls(), Urls({kIndex, kIndex}));
}

struct FailedPageCase {
  const char* name;
  bool networkFailure;  // else: the server answers 404
  const char16_t* message;  // the message shown, or null for none
};
void PrintTo(const FailedPageCase& c, std::ostream* out) { *out << c.name; }

class FailedPageTest : public PluginTest, public ::testing::WithParamInterface<FailedPageCase> {};

TEST_P(FailedPageTest, ListsTheCommandsOnly) {
  const FailedPageCase& c = GetParam();
  const Text url = u"http://site.test/gone.htm";
  if (c.networkFailure) {
    web.Fail(AsSent(url), u"The connection to site.test was reset.");
  } else {
    web.Answer(AsSent(url), ScriptedResponse::Status(404, "<a href=\"x.htm\">not found</a>"));
  }
  const auto page = host->GoTo(u"\\" + url);
  ASSERT_TRUE(page.valid);
  EXPECT_EQ(Sorted(page.names), Sorted({u"[Save page]", u"[Add to bookmark]"}));
  EXPECT_EQ(web.SentUrls(), std::vector<std::string>{AsSent(url)});
  if (c.message) {
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text, c.message);
  } else {
    EXPECT_TRUE(Messages().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedPageTest,
    ::testing::Values(FailedPageCase{"NetworkFailureIsShown", true, u"The connection to site.test was reset."},
                      FailedPageCase{"NotFoundListsNoLinksOfTheErrorPage", false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListingTest, LanguageFolderListsTheLanguageFilesBesideThePlugin) {
  module.Write("velmora_deutsch.lng", module.Read("velmora_english.lng"));
  module.Write("other.lng", "");
  const auto languages = host->GoTo(u"\\Choose Language");
  ASSERT_TRUE(languages.valid);
  EXPECT_EQ(Sorted(languages.names), Sorted({u"velmora_deutsch", u"velmora_english"}));
  EXPECT_TRUE(web.Sent().empty());
}

}  // namespace
}  // namespace velmora::testing_support
