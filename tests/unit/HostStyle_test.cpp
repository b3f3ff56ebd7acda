#include "browser/folders/HostStyle.h"

#include <gtest/gtest.h>

#include "tests/support/CaseNames.h"
namespace velmora {
namespace {

struct TargetCase {
  const char* name;
  bool onLinux;
  Text local, entry, target;
};
void PrintTo(const TargetCase& c, std::ostream* out) { *out << c.name; }

class CopyTargetTest : public ::testing::TestWithParam<TargetCase> {};

// The plugin's own name for every case below: "chosen.bin".
TEST_P(CopyTargetTest, Target) {
  const TargetCase& c = GetParam();
  const HostStyle style = c.onLinux ? HostStyle::Linux() : HostStyle::Windows();
  EXPECT_EQ(ToUtf8(style.CopyTarget(c.local, c.entry, u"chosen.bin")), ToUtf8(c.target));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyTargetTest,
    ::testing::Values(
        // The host appends the name as it shows it: "\" for "/" on Linux.
        TargetCase{"LinuxShownName", true, u"/home/u/dl/files\\blob.bin", u"files/blob.bin", u"/home/u/dl/chosen.bin"},
        // Any other name is the user's, as typed.
        TargetCase{"LinuxTypedName", true, u"/home/u/dl/blob.bin", u"files/blob.bin", u"/home/u/dl/blob.bin"},
        TargetCase{"LinuxTypedBackslash", true, u"/home/u/dl/a\\b", u"files/blob.bin", u"/home/u/dl/a\\b"},
        TargetCase{"LinuxNameNotAtASeparator", true, u"/dl/myfiles\\blob.bin", u"files/blob.bin",
                   u"/dl/myfiles\\blob.bin"},
        // A "\" in the user's folder is part of that folder's name.
        TargetCase{"LinuxBackslashFolder", true, u"/home/we\\ird/files\\blob.bin", u"files/blob.bin",
                   u"/home/we\\ird/chosen.bin"},
        TargetCase{"LinuxSavePage", true, u"/home/u/dl/[Save page]", u"[Save page]", u"/home/u/dl/chosen.bin"},
        TargetCase{"LinuxNoFolder", true, u"files\\blob.bin", u"files/blob.bin", u""},
        TargetCase{"WindowsShownName", false, u"C:\\dl\\files/blob.bin", u"files/blob.bin", u"C:\\dl\\chosen.bin"},
        TargetCase{"WindowsTypedName", false, u"C:\\dl\\x.bin", u"files/blob.bin", u"C:\\dl\\x.bin"},
        TargetCase{"WindowsSlash", false, u"C:/dl/a.bin", u"a.bin", u"C:/dl/chosen.bin"},
        TargetCase{"WindowsSavePage", false, u"C:\\dl\\...", u"...", u"C:\\dl\\chosen.bin"},
        TargetCase{"WindowsTypedOverDots", false, u"C:\\dl\\page.htm", u"...", u"C:\\dl\\page.htm"},
        TargetCase{"WindowsOnlyDots", false, u"...", u"...", u""}),
    test::CaseName());

TEST(HostStyleTest, TheHostsOwnCopiesLieInItsTemporaryFolders) {
  const HostStyle linux = HostStyle::Linux();
  EXPECT_TRUE(linux.IsHostsOwnCopy(u"/tmp/_dc~~~/123/files\\a.txt", u"/tmp/"));
  EXPECT_TRUE(linux.IsHostsOwnCopy(u"/tmp/_dc4567/files\\a.txt", u"/tmp/"));
  EXPECT_FALSE(linux.IsHostsOwnCopy(u"/tmp/downloads/files\\a.txt", u"/tmp/"));
  EXPECT_FALSE(linux.IsHostsOwnCopy(u"/home/u/_dc/a.txt", u"/tmp/"));
  EXPECT_FALSE(linux.IsHostsOwnCopy(u"/tmp/_dc1/a.txt", u""));
  const HostStyle windows = HostStyle::Windows();
  EXPECT_TRUE(windows.IsHostsOwnCopy(u"C:\\Temp\\_tc\\a.txt", u"C:\\Temp\\"));
  EXPECT_FALSE(windows.IsHostsOwnCopy(u"C:\\dl\\_tc\\a.txt", u"C:\\Temp\\"));
  // A name with a folder part is one file name only where "\\" is no separator.
  EXPECT_TRUE(linux.ShowsOneName(u"files/a.txt"));
  EXPECT_FALSE(windows.ShowsOneName(u"files/a.txt"));
  EXPECT_TRUE(windows.ShowsOneName(u"a.txt"));
}

TEST(HostStyleTest, ShownNames) {
  EXPECT_EQ(HostStyle::Linux().ShownName(u"a/b\\c"), u"a\\b/c");
  EXPECT_EQ(HostStyle::Windows().ShownName(u"a/b\\c"), u"a/b\\c");
}

}  // namespace
}  // namespace velmora
