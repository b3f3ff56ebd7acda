// The plugin object in this process: copies out of a page folder into a
// real folder, their failures and the user's cancel.
#include <gtest/gtest.h>

#include "tests/support/PluginTest.h"

namespace velmora::testing_support {
namespace {

class CopyTest : public PluginTest {
 protected:
  CopyTest() {
    ConnectTo(kIndex);
    Callbacks().Clear();
    web.ClearSent();
  }
  int32_t CopyReadme(int32_t copyFlags = 0) {
    return host->Copy(u"files/readme.txt", TargetIn(out, u"files/readme.txt"), copyFlags);
  }
};

TEST_F(CopyTest, LinkIsDownloadedUnderTheNameOfItsUrl) {
  const std::string body(100000, 'x');  // several blocks
  web.Answer(AsSent(kReadme), ScriptedResponse::Status(200, body));
  EXPECT_EQ(CopyReadme(), wfx::FS_FILE_OK);
  EXPECT_EQ(out.Names(), std::vector<std::string>{"readme.txt"});
  EXPECT_EQ(out.Read("readme.txt"), body);
  ASSERT_EQ(web.Sent().size(), 1u);
  EXPECT_EQ(web.Sent()[0].method, HttpMethod::Get);
  EXPECT_EQ(web.Sent()[0].url, AsSent(kReadme));
  EXPECT_EQ(web.Sent()[0].Header("Range"), "<none>");
  ASSERT_FALSE(Callbacks().ProgressCalls().empty());
  EXPECT_EQ(Callbacks().ProgressCalls().back().percent, 100);
  EXPECT_EQ(Callbacks().ProgressCalls().back().source, kReadme);
  EXPECT_EQ(Callbacks().ProgressCalls().back().target, out.TextPath("readme.txt"));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(CopyTest, SavePageEntryWritesTheListedPageWithoutARequest) {
  EXPECT_EQ(host->Copy(u"[Save page]", TargetIn(out, u"[Save page]")), wfx::FS_FILE_OK);
  EXPECT_EQ(out.Read("index.htm"), kIndexHtml);
  EXPECT_TRUE(web.Sent().empty());
}

TEST_F(CopyTest, CommandsAreNoFilesToCopy) {
  EXPECT_EQ(host->Copy(u"[Add to bookmark]", TargetIn(out, u"[Add to bookmark]")), wfx::FS_FILE_NOTSUPPORTED);
  host->GoTo(u"\\");
  EXPECT_EQ(host->Copy(u"[Connect]", TargetIn(out, u"[Connect]")), wfx::FS_FILE_NOTSUPPORTED);
  EXPECT_TRUE(out.Names().empty());
  EXPECT_TRUE(web.Sent().empty());
}

struct FailedCopyCase {
  const char* name;
  bool networkFailure;  // else: the server answers 404
  const char16_t* message;
};
void PrintTo(const FailedCopyCase& c, std::ostream* out) { *out << c.name; }

class FailedCopyTest : public CopyTest, public ::testing::WithParamInterface<FailedCopyCase> {};

TEST_P(FailedCopyTest, IsShownAndLeavesNoFile) {
  const FailedCopyCase& c = GetParam();
  out.Write("readme.txt", "old");
  web.Reset();
  if (c.networkFailure) {
    web.Fail(AsSent(kReadme), u"Could not connect to site.test.");
  } else {
    web.Answer(AsSent(kReadme), ScriptedResponse::Status(404, "not here"));
  }
  EXPECT_EQ(CopyReadme(wfx::FS_COPYFLAGS_OVERWRITE), wfx::FS_FILE_READERROR);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].title, u"");
  EXPECT_EQ(Messages()[0].text, c.message);
  EXPECT_EQ(out.Names(), std::vector<std::string>{"readme.txt"}) << "no temporary file is left";
  EXPECT_EQ(out.Read("readme.txt"), "old") << "the old file stays";
  EXPECT_EQ(web.SentUrls(), std::vector<std::string>{AsSent(kReadme)});
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedCopyTest,
    ::testing::Values(FailedCopyCase{"NetworkFailure", true, u"Could not connect to site.test."},
                      FailedCopyCase{"NotFound", false,
                                     u"The server answered 404 Not Found for http://site.test/files/readme.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CopyTest, CancelInTheProgressDialogSkipsTheRestOfThatCopyOnly) {
  const Text page = u"\\" + Text(kIndex);
  host->Status(wfx::FS_STATUS_START, wfx::FS_STATUS_OP_GET_MULTI);
  Callbacks().SetProgressAnswer(1);
  EXPECT_EQ(host->GetFile(page + u"\\files/readme.txt", TargetIn(out, u"files/readme.txt")),
            wfx::FS_FILE_USERABORT);
  EXPECT_TRUE(Messages().empty()) << "the user's own choice is not reported";
  EXPECT_TRUE(out.Names().empty());
  EXPECT_EQ(web.Sent().size(), 1u);

  // A further file of the same operation is skipped without a request.
  Callbacks().SetProgressAnswer(0);
  EXPECT_EQ(host->GetFile(page + u"\\about.htm", TargetIn(out, u"about.htm")), wfx::FS_FILE_USERABORT);
  EXPECT_EQ(web.Sent().size(), 1u);

  // The operation's end clears it: the next copy runs.
  host->Status(wfx::FS_STATUS_END, wfx::FS_STATUS_OP_GET_MULTI);
  EXPECT_EQ(CopyReadme(), wfx::FS_FILE_OK);
  EXPECT_EQ(out.Read("readme.txt"), "read me\n");
}

TEST_F(CopyTest, BodyCutOffIsResumedWhereItBroke) {
  ScriptedResponse cut = ScriptedResponse::Status(200, "0123456789");
  cut.head.etag = u"\"v1\"";
  cut.cutAfter = 4;
  ScriptedResponse rest = ScriptedResponse::Status(206, "456789");
  rest.head.contentRange = u"bytes 4-9/10";
  web.Answer(AsSent(kReadme), cut);
  web.ThenAnswer(AsSent(kReadme), rest);
  EXPECT_EQ(CopyReadme(), wfx::FS_FILE_OK);
  EXPECT_EQ(out.Read("readme.txt"), "0123456789");
  ASSERT_EQ(web.Sent().size(), 2u);
  EXPECT_EQ(web.Sent()[1].Header("Range"), "bytes=4-");
  EXPECT_EQ(web.Sent()[1].Header("If-Range"), "\"v1\"");
}

}  // namespace
}  // namespace velmora::testing_support
