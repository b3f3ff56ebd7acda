// The language files next to the module: the English ones written when the
// chosen file is missing, and a chosen file whose texts the plugin shows.
#include <algorithm>

#include "PluginFixture.h"

namespace velmora::integration {
namespace {

class LanguageFilesTest : public PluginTest {
 protected:
  std::vector<std::wstring> RootNames() {
    harness::Listing listing = Host().ListFolder(L"\\");
    EXPECT_TRUE(listing.Valid());
    return listing.Names();
  }
};

bool Contains(const std::vector<std::wstring>& names, const std::wstring& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(LanguageFilesTest, WritesBothEnglishFilesWithEveryTextOnACrLfLine) {
  Load();
  EXPECT_EQ(ReadModuleFile("english.lng"), kEnglishLanguageFile);
  EXPECT_EQ(ReadModuleFile("velmora_english.lng"), kEnglishLanguageFile);
}

TEST_F(LanguageFilesTest, ReplacesEnglishLngButKeepsAnExistingVelmoraEnglishLng) {
  WriteModuleFile("english.lng", "old\r\n");
  WriteModuleFile("velmora_english.lng", "[Mine]\r\n");
  Load();
  EXPECT_EQ(ReadModuleFile("english.lng"), kEnglishLanguageFile);
  EXPECT_EQ(ReadModuleFile("velmora_english.lng"), "[Mine]\r\n");
}

TEST_F(LanguageFilesTest, WritesEnglishLngAgainAtEveryStart) {
  Load();
  Unload();
  WriteModuleFile("english.lng", "changed\r\n");
  Load();
  EXPECT_EQ(ReadModuleFile("english.lng"), kEnglishLanguageFile);
}

TEST_F(LanguageFilesTest, MissingChosenFileFallsBackToEnglishAndWritesTheTemplates) {
  WriteModuleFile("velmora.ini", "Language=xx\r\n");
  LoadAndInit();
  EXPECT_EQ(ReadModuleFile("english.lng"), kEnglishLanguageFile);
  EXPECT_FALSE(ModuleFileExists("xx.lng"));
  std::vector<std::wstring> root = RootNames();
  EXPECT_TRUE(Contains(root, L"[Connect]"));
  EXPECT_TRUE(Contains(root, L"Choose Language"));
}

TEST_F(LanguageFilesTest, ValueEndingInLngNamesAFileWithLngTwice) {
  WriteModuleFile("velmora.ini", "Language=xx.lng\r\n");
  WriteModuleFile("xx.lng", "[Verbinden]\r\n");
  LoadAndInit();
  EXPECT_TRUE(ModuleFileExists("english.lng")) << "xx.lng.lng is missing, so English is used";
  EXPECT_TRUE(Contains(RootNames(), L"[Connect]"));
}

struct ChosenLanguageCase {
  const char* label;
  std::string file;
  std::wstring connect;   // text 0, the connect entry of the root
  std::wstring language;  // text 6, the language folder of the root
};
void PrintTo(const ChosenLanguageCase& c, std::ostream* out) { *out << c.label; }

class ChosenLanguageTest : public LanguageFilesTest,
                           public ::testing::WithParamInterface<ChosenLanguageCase> {};

TEST_P(ChosenLanguageTest, RootShowsTheTextsOfTheChosenFile) {
  const ChosenLanguageCase& c = GetParam();
  WriteModuleFile("velmora.ini", "Language=xx\r\n");
  WriteModuleFile("xx.lng", c.file);
  LoadAndInit();
  EXPECT_FALSE(ModuleFileExists("english.lng"));
  EXPECT_FALSE(ModuleFileExists("velmora_english.lng"));
  std::vector<std::wstring> root = RootNames();
  EXPECT_TRUE(Contains(root, c.connect));
  EXPECT_TRUE(Contains(root, c.language));
  if (c.connect != L"[Connect]") {
    EXPECT_FALSE(Contains(root, L"[Connect]"));
  }
  Unload();
  EXPECT_EQ(ReadModuleFile("xx.lng"), c.file) << "the chosen file is only read";
}

INSTANTIATE_TEST_SUITE_P(
    Files, ChosenLanguageTest,
    ::testing::Values(
        ChosenLanguageCase{"AllSevenLines",
                           "[Verbinden]\r\nURL holen\r\n[Zu Lesezeichen]\r\nLade \r\nFertig\r\n"
                           "[%s] gespeichert\r\nSprache waehlen\r\n",
                           L"[Verbinden]", L"Sprache waehlen"},
        ChosenLanguageCase{"ThreeLinesKeepEnglishForTheRest",
                           "[Verbinden]\r\nURL holen\r\n[Zu Lesezeichen]\r\n", L"[Verbinden]",
                           L"Choose Language"},
        ChosenLanguageCase{"Utf8WithMark",
                           "\xEF\xBB\xBF[Verbinden \xC3\xBC]\r\n1\r\n2\r\n3\r\n4\r\n5\r\n"
                           "Sprache w\xC3\xA4hlen\r\n",
                           L"[Verbinden \u00FC]", L"Sprache w\u00E4hlen"},
        ChosenLanguageCase{"NoFinalLineEnd", "[Verbinden]\nx\ny\nz\nv\nw\nSprache", L"[Verbinden]",
                           L"Sprache"}),
    [](const ::testing::TestParamInfo<ChosenLanguageCase>& info) { return info.param.label; });

}  // namespace
}  // namespace velmora::integration
