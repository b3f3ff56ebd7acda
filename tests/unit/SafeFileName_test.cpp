// The rules every saved file's name goes through, whether it came from a
// URL or from a server's Content-Disposition.
#include "browser/url/SafeFileName.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/CaseNames.h"

namespace velmora {
namespace {

using namespace std::string_literals;

struct SafeCase {
  const char* name;
  Text input, safe;
};
void PrintTo(const SafeCase& c, std::ostream* out) { *out << c.name; }

class SafeFileNameTest : public ::testing::TestWithParam<SafeCase> {};

TEST_P(SafeFileNameTest, MakesOnePlainFileName) {
  const SafeCase& c = GetParam();
  EXPECT_EQ(SafeFileName(c.input), c.safe);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SafeFileNameTest,
    ::testing::Values(
        SafeCase{"PlainStays", u"report 2024.pdf", u"report 2024.pdf"},
        SafeCase{"SeparatorsBecomeUnderscores", u"a/b\\c", u"a_b_c"},
        SafeCase{"DriveAndStream", u"C:x:y", u"C_x_y"},
        SafeCase{"ForbiddenCharacters", u"a*b?c\"d<e>f|g", u"a_b_c_d_e_f_g"},
        SafeCase{"Controls", u"a\0b\tc\x1F"s, u"a_b_c_"},
        SafeCase{"TrailingDotsAndSpaces", u"x.zip. . ", u"x.zip"},
        SafeCase{"Dot", u".", u"_"},
        SafeCase{"DotDot", u"..", u"_"},
        SafeCase{"Empty", u"", u"_"},
        SafeCase{"Device", u"con", u"_con"},
        SafeCase{"DeviceWithExtension", u"LPT1.txt", u"_LPT1.txt"},
        SafeCase{"DeviceSpaceBeforeExtension", u"AUX .c", u"_AUX .c"},
        SafeCase{"SuperscriptPort", u"COM\u00B9", u"_COM\u00B9"},
        SafeCase{"SuperscriptPrinter", u"lpt\u00B3.txt", u"_lpt\u00B3.txt"},
        SafeCase{"NotADevice", u"com10", u"com10"},
        SafeCase{"OtherSuperscriptIsNoDevice", u"COM\u2074", u"COM\u2074"},
        SafeCase{"ZeroIsNoDevice", u"LPT0", u"LPT0"},
        SafeCase{"LongNameCut", Text(300, u'n') + u".zip", Text(251, u'n') + u".zip"}),
    test::CaseName());

}  // namespace
}  // namespace velmora
