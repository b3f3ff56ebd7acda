// The download of an address typed at [Connect] runs at the end of the
// root's listing: whatever makes it fail, the user sees a message and the
// host still gets the listing.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "browser/folders/VelmoraPlugin.h"
#include "frame/Error.h"
#include "frame/WfxTypes.h"
#include "tests/support/TestSupport.h"

namespace velmora {
namespace {

using testing::AttachHost;
using testing_support::CallbackRecorder;
using testing::ModuleEnv;
using testing::TempFolder;

// The target file cannot be created, for a reason of the given kind.
template <typename Fault>
class FailingFileEnv : public ModuleEnv {
 public:
  FailingFileEnv(const TempFolder& folder, Fault fault) : ModuleEnv(folder), fault_(fault) {}
  std::unique_ptr<WritableFile> CreateFileReplacing(const Text&) const override { throw fault_; }

 private:
  Fault fault_;
};

template <typename Fault>
void ExpectReportedAndListed(Fault fault, const std::string& expectedText) {
  TempFolder folder;
  FailingFileEnv<Fault> env(folder, fault);
  TVelmoraPlugin plugin(env);
  CallbackRecorder host;
  AttachHost(host, plugin);
  plugin.URL = u"http://127.0.0.1:9/x.zip";
  wfx::FindDataW record{};
  EXPECT_EQ(plugin.FindFirstFile(record, u"\\"), 0u) << "the root is listed";
  EXPECT_EQ(Text(record.cFileName), u"[Connect]");
  ASSERT_EQ(host.Requests().size(), 1u);
  EXPECT_EQ(host.Requests()[0].type, wfx::RT_MsgOK);
  EXPECT_EQ(host.Requests()[0].title, u"");
  EXPECT_EQ(ToUtf8(host.Requests()[0].text), expectedText);
  EXPECT_TRUE(plugin.URL.empty()) << "never tried twice";
  EXPECT_TRUE(host.ProgressCalls().empty());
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
