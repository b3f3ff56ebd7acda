// The plugin object in this process, called in the order the Linux file
// manager calls it: status calls around everything, the folder on screen
// listed once more after a command that answers -2, then the path it
// answered. The requests each sequence sends, exactly.
#include <gtest/gtest.h>

#include "tests/support/PluginTest.h"

namespace velmora::testing_support {
namespace {

using HostOrderTest = PluginTest;

TEST_F(HostOrderTest, FolderOnScreenIsListedFromTheKeptPageAndTheFollowedPathWithTheCommandsFetch) {
  host->GoTo(u"\\" + Text(kIndex));
  ASSERT_EQ(web.SentUrls(), Urls({kIndex}));
  web.ClearSent();

  // Opening a page link: the command fetches the page; the host then lists
  // the folder on screen (its kept page) and the followed path (the page
  // the command fetched).
  const ExecAnswer about = host->Open(u"about.htm");
  EXPECT_EQ(about.result, wfx::FS_EXEC_SYMLINK);
  EXPECT_EQ(web.SentUrls(), Urls({kAbout}));
  EXPECT_EQ(Sorted(host->Screen().names), Sorted({u"[Save page]", u"[Add to bookmark]", u"index.htm"}));
}

TEST_F(HostOrderTest, RelistingAfterTheCommandShowsTheFolderOnScreenNotTheFollowedPage) {
  host->GoTo(u"\\" + Text(kIndex));
  host->Status(wfx::FS_STATUS_START, kStatusOpExec);
  const ExecAnswer about = host->Execute(u"\\" + Text(kIndex) + u"\\about.htm");
  host->Status(wfx::FS_STATUS_END, kStatusOpExec);
  ASSERT_EQ(about.result, wfx::FS_EXEC_SYMLINK);

  const auto onScreen = host->ShowFolder(u"\\" + Text(kIndex));
  EXPECT_EQ(Sorted(onScreen.names),
            Sorted({u"[Save page]", u"[Add to bookmark]", u"about.htm", u"files/readme.txt"}));
  const auto followed = host->ShowFolder(about.path);
  EXPECT_EQ(Sorted(followed.names), Sorted({u"[Save page]", u"[Add to bookmark]", u"index.htm"}));
  EXPECT_EQ(web.SentUrls(), Urls({kIndex, kAbout}));
}

TEST_F(HostOrderTest, CopiesBetweenStatusCallsSendOneRequestEach) {
  host->GoTo(u"\\" + Text(kIndex));
  web.ClearSent();
  // The host proposes the entry's name as it shows it (the file is named
  // after its URL), then the user's own name (kept).
  EXPECT_EQ(host->Copy(u"files/readme.txt", TargetIn(out, u"files/readme.txt")), wfx::FS_FILE_OK);
  EXPECT_EQ(host->Copy(u"files/readme.txt", out.TextPath("mine.txt")), wfx::FS_FILE_OK);
  EXPECT_EQ(out.Names(), (std::vector<std::string>{"mine.txt", "readme.txt"}));
  EXPECT_EQ(web.SentUrls(), Urls({kReadme, kReadme}));
  // The listing after the copies is a refresh: fetched again.
  host->GoTo(u"\\" + Text(kIndex));
  EXPECT_EQ(web.SentUrls(), Urls({kReadme, kReadme, kIndex}));
}

TEST_F(HostOrderTest, FileAddressAtConnectIsDownloadedOnceBesideThePluginAndOpened) {
  const ExecAnswer connected = ConnectTo(kReadme);
  EXPECT_EQ(connected.result, wfx::FS_EXEC_SYMLINK);
  EXPECT_EQ(connected.path, u"\\");
  // The root listed again runs the download; the followed root does not.
  EXPECT_EQ(web.SentUrls(), Urls({kReadme}));
  EXPECT_EQ(module.Read("readme.txt"), "read me\n");
  EXPECT_EQ(env.shellOpens, std::vector<Text>{module.TextPath("readme.txt")});
  EXPECT_TRUE(Messages().empty());
}

}  // namespace
}  // namespace velmora::testing_support
