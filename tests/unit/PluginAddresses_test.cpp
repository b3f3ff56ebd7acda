// The plugin object in this process: a link copied from a page asks the
// address a browser would ask, whatever the shape of the page's own address.
#include <gtest/gtest.h>

#include "tests/support/CaseNames.h"
#include "tests/support/PluginTest.h"

namespace velmora::testing_support {
namespace {

struct AddressCase {
  const char* name;
  const char16_t* page;  // the page's address, as typed at "[Connect]"
  const char* link;      // as the page writes it
  const char16_t* asked; // what copying the link must request
};
void PrintTo(const AddressCase& c, std::ostream* out) { *out << c.name; }

class LinkAddressTest : public PluginTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(LinkAddressTest, CopyAsksWhatABrowserAsks) {
  const AddressCase& c = GetParam();
  const std::string body = "the body of " + std::string(c.link);
  web.Answer(AsSent(c.page), ScriptedResponse::Page("<html><body><a href=\"" + std::string(c.link) +
                                                    "\">it</a></body></html>"));
  web.Answer(AsSent(c.asked), ScriptedResponse::Status(200, body));
  ConnectTo(c.page);
  web.ClearSent();
  const Text entry = FromUtf8(c.link);
  EXPECT_EQ(host->Copy(entry, TargetIn(out, u"copy.bin")), wfx::FS_FILE_OK);
  ASSERT_EQ(web.Sent().size(), 1u);
  EXPECT_EQ(web.Sent()[0].url, AsSent(c.asked));
  EXPECT_EQ(out.Names(), std::vector<std::string>{"copy.bin"});
  EXPECT_EQ(out.Read("copy.bin"), body);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, LinkAddressTest,
    ::testing::Values(
        // A last segment without a "." is a file all the same.
        AddressCase{"PageWithoutExtension", u"http://site.test/blog/post", "other.bin",
                    u"http://site.test/blog/other.bin"},
        // A query is never a path, also when it holds a "/".
        AddressCase{"ApacheSortedListing", u"http://site.test/dir/?C=M;O=A", "y.bin", u"http://site.test/dir/y.bin"},
        AddressCase{"QueryWithSlashes", u"http://site.test/dir/list.php?p=a/b.c", "y.bin",
                    u"http://site.test/dir/y.bin"},
        AddressCase{"UpFromAPageWithoutExtension", u"http://site.test/a/b/post", "../up.bin",
                    u"http://site.test/a/up.bin"}),
    test::CaseName());

}  // namespace
}  // namespace velmora::testing_support
