#include "browser/folders/HostStyle.h"

#include <gtest/gtest.h>

#include "tests/support/CaseNames.h"
namespace velmora {
namespace {

struct TargetCase {
  const char* name;
  bool onLinux;
  Text local, entry, folder;
};
void PrintTo(const TargetCase& c, std::ostream* out) { *out << c.name; }

class TargetFolderTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(TargetFolderTest, Folder) {
  const TargetCase& c = GetParam();
  const HostStyle style = c.onLinux ? HostStyle::Linux() : HostStyle::Windows();
  EXPECT_EQ(ToUtf8(style.TargetFolder(c.local, c.entry)), ToUtf8(c.folder));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TargetFolderTest,
    ::testing::Values(
        // The host appends the name as it shows it: "\" for "/" on Linux.
        TargetCase{"LinuxShownName", true, u"/home/u/dl/files\\blob.bin", u"files/blob.bin", u"/home/u/dl/"},
        TargetCase{"LinuxTypedName", true, u"/home/u/dl/blob.bin", u"files/blob.bin", u"/home/u/dl/"},
        TargetCase{"LinuxTypedBackslash", true, u"/home/u/dl/a\\b", u"files/blob.bin", u"/home/u/dl/"},
        TargetCase{"LinuxNameNotAtASeparator", true, u"/dl/myfiles\\blob.bin", u"files/blob.bin", u"/dl/"},
        TargetCase{"LinuxSavePage", true, u"/home/u/dl/[Save page]", u"[Save page]", u"/home/u/dl/"},
        TargetCase{"LinuxNoFolder", true, u"files\\blob.bin", u"files/blob.bin", u""},
        TargetCase{"WindowsShownName", false, u"C:\\dl\\files/blob.bin", u"files/blob.bin", u"C:\\dl\\"},
        TargetCase{"WindowsTypedName", false, u"C:\\dl\\x.bin", u"files/blob.bin", u"C:\\dl\\"},
        TargetCase{"WindowsSlash", false, u"C:/dl/x.bin", u"a.bin", u"C:/dl/"},
        TargetCase{"WindowsSavePage", false, u"C:\\dl\\...", u"...", u"C:\\dl\\"},
        TargetCase{"WindowsTypedOverDots", false, u"C:\\dl\\page.htm", u"...", u"C:\\dl\\"},
        TargetCase{"WindowsOnlyDots", false, u"...", u"...", u""}),
    test::CaseName());

TEST(HostStyleTest, ShownNames) {
  EXPECT_EQ(HostStyle::Linux().ShownName(u"a/b\\c"), u"a\\b/c");
  EXPECT_EQ(HostStyle::Windows().ShownName(u"a/b\\c"), u"a/b\\c");
}

}  // namespace
}  // namespace velmora
