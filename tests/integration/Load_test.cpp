// Loading and unloading the module: a load creates the plugin object and
// writes only the English language files; a settings or language file that
// cannot be read makes the load fail cleanly; odd but readable settings
// files load by the text-file rules.
#include <windows.h>

#include "PluginFixture.h"

namespace velmora::integration {
namespace {

class LoadTest : public PluginTest {};

TEST_F(LoadTest, LoadsResolvesEveryExportAndUnloads) {
  WfxHost& host = Load();
  ASSERT_TRUE(host.Loaded());
  EXPECT_TRUE(host.MissingExports().empty());
  EXPECT_EQ(GetModuleHandleW(ModulePath().c_str()), host.Module());
  Unload();
  EXPECT_EQ(GetModuleHandleW(ModulePath().c_str()), nullptr) << "the module stayed loaded";
}

TEST_F(LoadTest, LoadAndUnloadWriteOnlyTheEnglishLanguageFiles) {
  Load();
  Unload();
  EXPECT_EQ(ModuleFolderFiles(), (std::vector<std::string>{"english.lng", "velmora_english.lng"}));
  EXPECT_FALSE(ModuleFileExists("velmora.ini")) << "no setting changed, so no settings file";
}

TEST_F(LoadTest, LoadsAgainAfterUnload) {
  ASSERT_TRUE(Load().Loaded());
  Unload();
  WfxHost& again = LoadAndInit();
  ASSERT_TRUE(again.Loaded());
  EXPECT_EQ(again.RootName(64).name, "Velmora");
}

// Files marked as UTF-8 that hold an invalid sequence cannot be read.
struct UnreadableCase {
  const char* label;
  const char* file;   // which file is unreadable
  std::string bytes;
};
void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.label; }

class UnreadableFileTest : public PluginTest,
                           public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableFileTest, LoadFailsCleanlyAndLeavesTheFileAlone) {
  const UnreadableCase& c = GetParam();
  if (std::string(c.file) == "xx.lng") WriteModuleFile("velmora.ini", "Language=xx\r\n");
  WriteModuleFile(c.file, c.bytes);

  std::unique_ptr<WfxHost> host = TryLoad();
  EXPECT_FALSE(host->Loaded());
  EXPECT_EQ(host->LoadError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  EXPECT_EQ(GetModuleHandleW(ModulePath().c_str()), nullptr) << "a failed load left the module";
  EXPECT_EQ(host->Callbacks().TotalCalls(), 0u);
  host.reset();
  EXPECT_EQ(ReadModuleFile(c.file), c.bytes);

  // The host process is unharmed: with the file mended the module loads.
  WriteModuleFile(c.file, "\xEF\xBB\xBFLanguage=xx\r\n");
  EXPECT_TRUE(Load().Loaded());
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableFileTest,
    ::testing::Values(
        UnreadableCase{"SettingsLoneContinuationByte", "velmora.ini",
                       "\xEF\xBB\xBFLastURL=http://a.b/\x80\r\n"},
        UnreadableCase{"SettingsBrokenTwoByteSequence", "velmora.ini",
                       "\xEF\xBB\xBFLanguage=\xC3\x28\r\n"},
        UnreadableCase{"SettingsByteFF", "velmora.ini", "\xEF\xBB\xBF\xFF"},
        UnreadableCase{"ChosenLanguageFile", "xx.lng", "\xEF\xBB\xBF[Verbinden]\x80\r\n"}),
    [](const ::testing::TestParamInfo<UnreadableCase>& info) { return info.param.label; });

TEST_F(LoadTest, SettingsFileThatCannotBeOpenedFailsTheLoad) {
  WriteModuleFile("velmora.ini", "LastURL=http://a.b\r\n");
  // Another program holds the file open without sharing it.
  std::wstring path = (ModuleDir() / "velmora.ini").wstring();
  HANDLE locked = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  std::unique_ptr<WfxHost> host = TryLoad();
  CloseHandle(locked);
  EXPECT_FALSE(host->Loaded());
  EXPECT_EQ(host->LoadError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  host.reset();
  EXPECT_TRUE(Load().Loaded()) << "loads once the file is free again";
}

// Readable settings files with odd content; each names the language "xx",
// whose file exists, when its Language line is read as such.
struct OddSettingsCase {
  const char* label;
  std::string bytes;
  bool choosesXx;
};
void PrintTo(const OddSettingsCase& c, std::ostream* out) { *out << c.label; }

class OddSettingsTest : public PluginTest, public ::testing::WithParamInterface<OddSettingsCase> {
};

TEST_P(OddSettingsTest, LoadsAndReadsTheLanguageLineByTheTextFileRules) {
  const OddSettingsCase& c = GetParam();
  WriteModuleFile("xx.lng", "[Verbinden]\r\n");
  WriteModuleFile("velmora.ini", c.bytes);

  ASSERT_TRUE(LoadAndInit().Loaded());
  EXPECT_EQ(Host().RootName(64).name, "Velmora");
  Unload();
  // The English files are written exactly when the chosen file is missing.
  EXPECT_EQ(ModuleFileExists("english.lng"), !c.choosesXx);
  EXPECT_EQ(ReadModuleFile("velmora.ini"), c.bytes) << "loading never writes the settings";
}

std::string Utf16Le(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

std::string Utf16Be(const std::u16string& text) {
  std::string bytes = "\xFE\xFF";
  for (char16_t c : text) {
    bytes += static_cast<char>(c >> 8);
    bytes += static_cast<char>(c & 0xFF);
  }
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, OddSettingsTest,
    ::testing::Values(
        OddSettingsCase{"EmptyFile", "", false},
        OddSettingsCase{"NoFinalLineEnd", "LastURL=http://a.b\r\nLanguage=xx", true},
        OddSettingsCase{"LoneCrAndLoneLf", "LastURL=a\rLanguage=xx\nBookmark=b", true},
        OddSettingsCase{"Utf8WithMark", "\xEF\xBB\xBFLanguage=xx\r\n", true},
        OddSettingsCase{"Utf16LittleEndian", Utf16Le(u"Language=xx\r\n"), true},
        OddSettingsCase{"Utf16BigEndian", Utf16Be(u"Language=xx\r\n"), true},
        OddSettingsCase{"Utf16OddByteCount", Utf16Le(u"Language=xx\r\n") + "A", true},
        OddSettingsCase{"VeryLongLineFirst",
                        "LastURL=http://a.b/" + std::string(200000, 'a') + "\r\nLanguage=xx\r\n",
                        true},
        OddSettingsCase{"ZeroEndsTheText", std::string("LastURL=a\0\r\nLanguage=xx\r\n", 25),
                        false},
        OddSettingsCase{"NameInOtherCase", "language=xx\r\n", true},
        OddSettingsCase{"BlankBeforeEquals", "Language =xx\r\n", false},
        OddSettingsCase{"FirstOfTwoLinesCounts", "Language=xx\r\nLanguage=yy\r\n", true},
        OddSettingsCase{"SectionLinesAreOrdinary", "[Options]\r\nLanguage=xx\r\n", true}),
    [](const ::testing::TestParamInfo<OddSettingsCase>& info) { return info.param.label; });

}  // namespace
}  // namespace velmora::integration
