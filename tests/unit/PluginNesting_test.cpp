// The host calls the plugin again from inside its own progress callback, on
// the same thread (a file manager that handles window events there: the
// user refreshes the other panel while a file downloads). Each nested call
// is served with its own connection, and the first call ends unharmed.
#include <gtest/gtest.h>

#include <utility>

#include "tests/support/PluginTest.h"

namespace velmora::testing_support {
namespace {

class NestingTest : public PluginTest {
 protected:
  NestingTest() {
    ConnectTo(kIndex);
    Callbacks().Clear();
    web.ClearSent();
  }
};

TEST_F(NestingTest, AListingAndAPageFetchInsideADownloadsProgress) {
  const std::string body(300000, 'd');  // many blocks, many chances to call in
  web.Answer(AsSent(kReadme), ScriptedResponse::Status(200, body));
  bool nested = false;
  InProcessHost::Listing otherPanel;
  ExecAnswer opened;
  Callbacks().onProgress = [&](const ProgressCall& call) {
    if (call.source != kReadme || std::exchange(nested, true)) return;
    otherPanel = host->List(u"\\" + Text(kAbout));       // fetches the page
    opened = host->Execute(u"\\" + Text(kAbout) + u"\\index.htm");  // fetches another
  };
  EXPECT_EQ(host->Copy(u"files/readme.txt", TargetIn(out, u"files/readme.txt")), wfx::FS_FILE_OK);
  ASSERT_TRUE(nested);
  EXPECT_EQ(Sorted(otherPanel.names), Sorted({u"[Save page]", u"[Add to bookmark]", u"index.htm"}));
  EXPECT_EQ(opened.result, wfx::FS_EXEC_SYMLINK);
  EXPECT_EQ(opened.path, u"\\" + Text(kIndex));
  // The download is whole, and its reports kept its own names throughout.
  EXPECT_EQ(out.Read("readme.txt"), body);
  for (const ProgressCall& call : Callbacks().ProgressCalls()) {
    if (call.source == kReadme) {
      EXPECT_EQ(call.target, out.TextPath("readme.txt"));
    } else {
      EXPECT_EQ(call.target, u"Get URL") << "a page fetch reports its own names";
    }
  }
  EXPECT_EQ(Callbacks().ProgressCalls().back().source, kReadme);
  EXPECT_EQ(Callbacks().ProgressCalls().back().percent, 100);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(web.SentUrls(), Urls({kReadme, kAbout, kIndex}));
}

TEST_F(NestingTest, ACopyInsideAPageFetchsProgress) {
  // A page that arrives in many blocks; while it does, the user copies a
  // file of the page on screen, from the host's progress window.
  LoadForAHostShowingFetchProgress();
  ConnectTo(kIndex);
  std::string page = "<html>";
  for (int i = 0; i < 20000; ++i) page += "<a href=\"p" + std::to_string(i) + ".htm\">x</a>";
  web.Answer(AsSent(kAbout), ScriptedResponse::Page(page + "</html>"));
  bool nested = false;
  int32_t copied = -1;
  Callbacks().onProgress = [&](const ProgressCall& call) {
    if (call.source != kAbout || std::exchange(nested, true)) return;
    copied = host->Copy(u"files/readme.txt", TargetIn(out, u"files/readme.txt"));
  };
  const ExecAnswer opened = host->Open(u"about.htm");
  ASSERT_TRUE(nested);
  EXPECT_EQ(copied, wfx::FS_FILE_OK);
  EXPECT_EQ(out.Read("readme.txt"), "read me\n");
  EXPECT_EQ(opened.result, wfx::FS_EXEC_SYMLINK);
  EXPECT_EQ(host->Screen().names.size(), 20002u) << "the page lists whole";
}

}  // namespace
}  // namespace velmora::testing_support
