#include "browser/folders/ShownNames.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browser/page/Encodings.h"
#include "tests/support/CaseNames.h"

namespace velmora {
namespace {

struct ShownCase {
  const char* name;
  Text link;
  Text url;  // the link resolved
  bool hidesDots;
  Text shown;
};
void PrintTo(const ShownCase& c, std::ostream* out) { *out << c.name; }

const ShownCase kShown[] = {
    {"PlainNameAsItIs", u"a+b.txt", u"http://h/d/a+b.txt", true, u"a+b.txt"},
    {"FolderPartsKept", u"files/blob.bin", u"http://h/d/files/blob.bin", true, u"files/blob.bin"},
    {"Utf8EscapesDecoded", u"%d0%9e%d1%82.pdf", u"http://h/d/%d0%9e%d1%82.pdf", true, u"\u041e\u0442.pdf"},
    {"SpaceDecoded", u"my%20file.txt", u"http://h/d/my%20file.txt", true, u"my file.txt"},
    {"SlashAndControlEscapesStay", u"a%2Fb%5Cc%0Ad.txt", u"http://h/d/a%2Fb%5Cc%0Ad.txt", true,
     u"a%2Fb%5Cc%0Ad.txt"},
    {"EscapedPercentDecoded", u"100%25.txt", u"http://h/d/100%25.txt", true, u"100%.txt"},
    {"NoUtf8NoCodecStaysEscaped", u"caf%E9.txt", u"http://h/d/caf%E9.txt", true, u"caf%E9.txt"},
    {"DotSlashDropped", u"./dot.txt", u"http://h/d/dot.txt", true, u"dot.txt"},
    {"DotSlashTwiceDropped", u"././dot.txt", u"http://h/d/dot.txt", true, u"dot.txt"},
    {"UpShownByItsPath", u"../up.txt", u"http://h/up.txt", false, u"/up.txt"},
    {"UpTwiceShownByItsPath", u"../../x/y%20z.txt?q=1", u"http://h/x/y%20z.txt?q=1", true, u"/x/y z.txt?q=1"},
    {"HiddenNameMadeVisible", u".htaccess", u"http://h/d/.htaccess", true, u"_.htaccess"},
    {"HiddenNameKeptWhereShown", u".htaccess", u"http://h/d/.htaccess", false, u".htaccess"},
    {"AbsoluteLinkAsItIs", u"http://o.p/x%20y.zip", u"http://o.p/x%20y.zip", true, u"http://o.p/x y.zip"},
};

class ShownNameTest : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownNameTest, IsWhatAUserReads) {
  const ShownCase& c = GetParam();
  HostStyle host = HostStyle::Windows();
  host.hidesDotNames = c.hidesDots;
  EXPECT_EQ(ShownNameOfLink(c.link, c.url, nullptr, host), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Table, ShownNameTest, ::testing::ValuesIn(kShown), test::CaseName());

TEST(ShownName, EscapesThatAreNoUtf8AreReadInThePagesEncoding) {
  const std::unique_ptr<TextConverter> latin = NewCodec("windows-1252", SystemEnv());
  ASSERT_NE(latin, nullptr);
  EXPECT_EQ(DecodeEscapesForReading(u"caf%E9.txt", latin.get()), u"caf\u00e9.txt");
  // UTF-8 is tried first, whatever the page's encoding.
  EXPECT_EQ(DecodeEscapesForReading(u"caf%C3%A9.txt", latin.get()), u"caf\u00e9.txt");
}

std::vector<Text> Unique(std::vector<Text> names, NameKey key) {
  std::vector<Text*> pointers;
  for (Text& name : names) pointers.push_back(&name);
  MakeNamesUnique(pointers, key);
  return names;
}

TEST(UniqueNames, LaterCollisionsGetACounterBeforeTheExtension) {
  EXPECT_EQ(Unique({u"a_b", u"a_b", u"a_b", u"x.txt", u"x.txt", u"y"}, ExactNameKey),
            (std::vector<Text>{u"a_b", u"a_b (2)", u"a_b (3)", u"x.txt", u"x (2).txt", u"y"}));
}

TEST(UniqueNames, ACounterNeverTakesANameThePageHolds) {
  // "a (2)" is the page's own, wherever it stands: the second "a" moves on
  // to "a (3)".
  EXPECT_EQ(Unique({u"a", u"a (2)", u"a"}, ExactNameKey), (std::vector<Text>{u"a", u"a (2)", u"a (3)"}));
  EXPECT_EQ(Unique({u"a", u"a", u"a (2)"}, ExactNameKey), (std::vector<Text>{u"a", u"a (3)", u"a (2)"}));
}

TEST(UniqueNames, CaseCountsOnlyWhereTheHostsFilesIgnoreIt) {
  EXPECT_EQ(Unique({u"README", u"readme"}, ExactNameKey), (std::vector<Text>{u"README", u"readme"}));
  EXPECT_EQ(Unique({u"README", u"readme", u"\u00c9t\u00e9", u"\u00e9t\u00e9"}, CaselessNameKey),
            (std::vector<Text>{u"README", u"readme (2)", u"\u00c9t\u00e9", u"\u00e9t\u00e9 (2)"}));
  // Words a locale's sorting takes for one stay two names.
  EXPECT_EQ(Unique({u"co-op", u"coop"}, CaselessNameKey), (std::vector<Text>{u"co-op", u"coop"}));
}

TEST(UniqueNames, NamesThatAreAllExtensionCountAtTheirEnd) {
  EXPECT_EQ(Unique({u"_.htaccess", u"_.htaccess", u"...", u"..."}, ExactNameKey),
            (std::vector<Text>{u"_.htaccess", u"_ (2).htaccess", u"...", u"... (2)"}));
}

TEST(UniqueNames, LongNamesAreCutToFitWithTheirCounter) {
  const Text start(300, u'a');
  std::vector<Text> names{FitShownName(start + u"1.zip"), FitShownName(start + u"2.zip"),
                          FitShownName(start + u"3.zip")};
  names = Unique(names, ExactNameKey);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], Text(kMostShownName - 8 - 4, u'a') + u".zip");
  EXPECT_EQ(names[1], Text(kMostShownName - 8 - 4, u'a') + u" (2).zip");
  EXPECT_EQ(names[2], Text(kMostShownName - 8 - 4, u'a') + u" (3).zip");
  for (const Text& name : names) EXPECT_LE(name.size(), kMostShownName);
}

TEST(UniqueNames, ManyEqualNamesCostOnePass) {
  std::vector<Text> names(20000, u"same.txt");
  names = Unique(names, ExactNameKey);
  EXPECT_EQ(names[0], u"same.txt");
  EXPECT_EQ(names[19999], u"same (20000).txt");
}

}  // namespace
}  // namespace velmora
