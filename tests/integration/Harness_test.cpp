// The harness itself: answers stay within the buffer the plugin declares,
// unscripted dialogs get the default answers, and the module's shell
// hand-off reaches the recorder instead of the shell.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "PluginFixture.h"
#include "WideText.h"

namespace velmora::integration {
namespace {

using harness::CallbackRecorder;

TEST(HarnessTest, AnswerIsCutToTheDeclaredSizeWithItsTerminator) {
  CallbackRecorder recorder;
  recorder.Confirm(u"abcdefgh");
  char16_t buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), char16_t{0x7777});
  buffer[0] = u'x';
  buffer[1] = 0;
  EXPECT_TRUE(recorder.Request(0)(1, harness::kRequestUrl, u"t", u"q", buffer, 5));
  EXPECT_EQ(std::u16string(buffer), u"abcd");
  EXPECT_EQ(buffer[5], 0x7777) << "wrote past the declared size";
  ASSERT_EQ(recorder.Requests().size(), 1u);
  EXPECT_EQ(recorder.Requests()[0].prefill, u"x");
  EXPECT_EQ(recorder.Requests()[0].written, u"abcd");
  EXPECT_EQ(recorder.Requests()[0].maxLen, 5);
}

TEST(HarnessTest, UnscriptedQuestionIsCancelledAndMessageConfirmed) {
  CallbackRecorder recorder;
  char16_t buffer[4] = u"ab";
  EXPECT_FALSE(recorder.Request(1)(2, harness::kRequestUrl, u"", u"", buffer, 4));
  EXPECT_EQ(std::u16string(buffer), u"ab");
  EXPECT_TRUE(recorder.Request(1)(2, harness::kRequestMsgOk, u"", u"hello", buffer, 4));
  ASSERT_EQ(recorder.Requests().size(), 2u);
  EXPECT_FALSE(recorder.Requests()[0].scripted);
  EXPECT_EQ(recorder.Requests()[1].callbackSet, 1);
  EXPECT_EQ(recorder.Requests()[1].text, u"hello");
}

class ShellHookTest : public PluginTest {};

TEST_F(ShellHookTest, ModuleShellImportIsRedirected) {
  EXPECT_GE(Load().ShellSlotsPatched(), 1) << "the module imports ShellExecuteW from shell32";
}

// An address that names no page becomes a pending download; the next root
// listing fetches it into the module folder and hands it to the shell.
TEST_F(ShellHookTest, PendingDownloadIsHandedToTheRecorder) {
  const char* port = std::getenv("VELMORA_TEST_HTTP_PORT");
  if (!port) GTEST_SKIP() << "no test server (run under tests/wine/run-wine-test.sh)";
  // This case's own module, hooked and with nothing recorded yet, whatever
  // ran before it.
  WfxHost& host = LoadAndInit();
  ASSERT_GE(host.ShellSlotsPatched(), 1) << "the module's shell imports are not redirected";
  ASSERT_TRUE(host.ShellCalls().empty());
  std::wstring url = L"http://127.0.0.1:" + std::wstring(port, port + std::strlen(port)) +
                     L"/site/files/readme.txt";
  host.Callbacks().Confirm(harness::ToU16(url));
  const harness::ExecResult connect = host.Execute(L"\\[Connect]");
  EXPECT_EQ(connect.result, -2);
  EXPECT_EQ(connect.buffer, L"\\") << "not a page: the host lists the root, which downloads it";
  EXPECT_TRUE(host.ShellCalls().empty()) << "nothing is opened before the listing";
  EXPECT_TRUE(host.ListFolder(L"\\").Valid());
  ASSERT_EQ(host.ShellCalls().size(), 1u);
  const harness::ShellCall& call = host.ShellCalls()[0];
  EXPECT_EQ(_wcsicmp(call.verb.c_str(), L"open"), 0) << harness::Printable(call.verb);
  std::filesystem::path file(call.file);
  EXPECT_TRUE(std::filesystem::equivalent(file.parent_path(), ModuleDir()))
      << harness::Printable(call.file);
  EXPECT_EQ(std::filesystem::file_size(file), 55u) << "tests/site/files/readme.txt";
}

}  // namespace
}  // namespace velmora::integration
