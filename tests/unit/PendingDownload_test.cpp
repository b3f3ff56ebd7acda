// The download of an address typed at [Connect] runs at the end of the
// root's listing: whatever makes it fail, the user sees a message and the
// host still gets the listing.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "browser/folders/VelmoraPlugin.h"
#include "frame/Error.h"
#include "frame/WfxTypes.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/PluginEnv.h"
#include "tests/support/TestSupport.h"

namespace velmora {
namespace {

using testing::TempFolder;
using testing_support::ScriptedResponse;
using testing_support::ScriptedWeb;

// The server answers; the target file cannot be created, for a reason of the
// given kind.
template <typename Fault>
class FailingFileEnv : public testing_support::PluginEnv {
 public:
  FailingFileEnv(const TempFolder& folder, ScriptedWeb& web, Fault fault) : PluginEnv(folder, web), fault_(fault) {}
  std::unique_ptr<WritableFile> CreateFileReplacing(const Text&) const override { throw fault_; }
  std::unique_ptr<WritableFile> CreateNewFile(const Text&) const override { throw fault_; }

 private:
  Fault fault_;
};

template <typename Fault>
void ExpectReportedAndListed(Fault fault, const std::string& expectedText) {
  TempFolder folder;
  ScriptedWeb web;
  ScriptedResponse zip;
  zip.head.contentType = u"application/zip";
  zip.body = "PK";
  web.Answer("http://127.0.0.1:9/x.zip", zip);
  FailingFileEnv<Fault> env(folder, web, fault);
  testing_support::InProcessHost host(env);
  host.GoTo(u"\\");
  host.Callbacks().Confirm(u"http://127.0.0.1:9/x.zip");
  // Not a page: the host goes back to the root, whose listing downloads it.
  const testing_support::ExecAnswer answer = host.Open(u"[Connect]");
  EXPECT_EQ(answer.result, wfx::FS_EXEC_SYMLINK);
  EXPECT_EQ(answer.path, u"\\");
  ASSERT_TRUE(host.Screen().valid) << "the root is listed";
  EXPECT_EQ(host.Screen().names.front(), u"[Connect]");
  std::vector<testing_support::RequestCall> messages;
  for (const auto& request : host.Callbacks().Requests()) {
    if (request.type == wfx::RT_MsgOK) messages.push_back(request);
  }
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].title, u"");
  EXPECT_EQ(ToUtf8(messages[0].text), expectedText);
  EXPECT_TRUE(host.Callbacks().ProgressCalls().empty());
  // Never tried twice.
  host.GoTo(u"\\");
  EXPECT_EQ(host.Callbacks().Requests().size(), 2u) << "the URL question and the one message";
}

TEST(PendingDownload, AnyFailureIsShownAndTheListingStands) {
  ExpectReportedAndListed(Error(u"Cannot create file \"x.zip\". Disk full."),
                          "Cannot create file \"x.zip\". Disk full.");
  ExpectReportedAndListed(std::runtime_error("out of handles"),
                          "The download of http://127.0.0.1:9/x.zip failed: out of handles");
  ExpectReportedAndListed(42, "The download of http://127.0.0.1:9/x.zip failed.");
}

}  // namespace
}  // namespace velmora
