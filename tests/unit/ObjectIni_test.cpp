// The settings file: name look-up, the typed getters and setters, and
// writing the whole file after each change.
#include "frame/ObjectIni.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "frame/Error.h"
#include "tests/support/ErrorText.h"
#include "tests/support/TestSupport.h"

namespace velmora {
namespace {

using testing::FileSizeLimit;
using testing_support::ErrorKindOf;
using testing::ForwardingEnv;
using testing::TempFolder;

class IniTest : public ::testing::Test {
 protected:
  // A TIni over a file holding `content` (no file when content is null).
  TIni Open(const char* content) {
    if (content) folder.Write("velmora.ini", content);
    return TIni(SystemEnv(), folder.TextPath("velmora.ini"));
  }
  std::string File() const { return folder.Read("velmora.ini"); }
  // A file as the plugin writes it: UTF-8 with its mark.
  static std::string Written(const std::string& text) { return "\xEF\xBB\xBF" + text; }

  TempFolder folder;
};

TEST_F(IniTest, MissingFileGivesDefaultsAndCreatesNothing) {
  TIni ini = Open(nullptr);
  EXPECT_EQ(ini.GetS(u"LastURL", u"dflt"), u"dflt");
  EXPECT_EQ(ini.GetI(u"x", 5), 5);
  EXPECT_FALSE(folder.Exists("velmora.ini"));
}

struct LookupCase {
  const char* line;
  const char16_t* value;  // value of "Language", or null for no match
};
void PrintTo(const LookupCase& c, std::ostream* out) { *out << '"' << c.line << '"'; }

class IniLookupTest : public IniTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(IniLookupTest, MatchesNameFollowedDirectlyByEquals) {
  TIni ini = Open((std::string(GetParam().line) + "\r\n").c_str());
  EXPECT_EQ(ini.GetS(u"Language", u"<none>"), GetParam().value ? GetParam().value : u"<none>");
}

INSTANTIATE_TEST_SUITE_P(Lines, IniLookupTest,
                         ::testing::Values(LookupCase{"Language=x", u"x"},
                                           LookupCase{"language=x", u"x"},
                                           LookupCase{"LANGUAGE=x", u"x"},
                                           LookupCase{"Language =x", nullptr},
                                           LookupCase{" Language=x", nullptr},
                                           LookupCase{"LanguageX=x", nullptr},
                                           LookupCase{"Langu=x", nullptr},
                                           LookupCase{"Language", nullptr},
                                           LookupCase{"Language= x = y ", u" x = y "},
                                           LookupCase{"Language==", u"="},
                                           LookupCase{"Language=", nullptr}));

TEST_F(IniTest, FirstOfTwoLinesAnswersAndIsTheOneRewritten) {
  TIni ini = Open("[Options]\r\nLASTURL=a\r\n; comment\r\nLastURL=b\r\n");
  EXPECT_EQ(ini.GetS(u"LastURL", u""), u"a");
  ini.SetValue(u"LastURL", u"c");
  EXPECT_EQ(File(), Written("[Options]\r\nLastURL=c\r\n; comment\r\nLastURL=b\r\n"));
}

TEST_F(IniTest, EmptyValueRemovesTheLineAndSettingAgainAppends) {
  TIni ini = Open("Bookmark=x\r\nLanguage=de\r\n");
  ini.SetValue(u"Bookmark", u"");
  EXPECT_EQ(File(), Written("Language=de\r\n"));
  ini.SetValue(u"bookmark", u"y");
  EXPECT_EQ(File(), Written("Language=de\r\nbookmark=y\r\n"));
  ini.SetValue(u"Absent", u"");  // nothing to remove, still written
  EXPECT_EQ(File(), Written("Language=de\r\nbookmark=y\r\n"));
}

TEST_F(IniTest, ValueWithALineBreakIsRefusedAndNothingChanges) {
  TIni ini = Open("Bookmark=x\r\n");
  for (const Text& value : {Text(u"a\r\nLanguage=evil"), Text(u"a\nb"), Text(u"a\rb"), Text(u"a\0b", 3)}) {
    EXPECT_THROW(ini.SetValue(u"Bookmark", TextView(value)), Error);
  }
  EXPECT_EQ(ini.GetS(u"Bookmark", u""), u"x");
  EXPECT_EQ(File(), "Bookmark=x\r\n");
}

TEST_F(IniTest, EveryCharacterIsKept) {
  // Written in UTF-8 with its mark, whether the file was new, ANSI or
  // UTF-8: an address in Chinese comes back as it was, not as "??".
  for (const char* before : {static_cast<const char*>(nullptr), "Language=de\r\n"}) {
    if (!before) std::filesystem::remove(folder.PathOf("velmora.ini"));
    TIni ini = Open(before);
    ini.SetValue(u"LastURL", u"http://x/\u00E9\u4E2D\u6587");
    EXPECT_EQ(File(), Written(std::string(before ? before : "") + "LastURL=http://x/\xC3\xA9\xE4\xB8\xAD\xE6\x96\x87\r\n"));
    EXPECT_EQ(Open(nullptr).GetS(u"LastURL", u""), u"http://x/\u00E9\u4E2D\u6587");
  }
}

TEST_F(IniTest, Utf8FileStaysUtf8WithItsMark) {
  TIni ini = Open("\xEF\xBB\xBFLanguage=fran\xC3\xA7""ais\r\n");
  EXPECT_EQ(ini.GetS(u"Language", u""), u"fran\u00E7ais");
  ini.SetValue(u"LastURL", u"\u4E2D");
  EXPECT_EQ(File(), "\xEF\xBB\xBFLanguage=fran\xC3\xA7""ais\r\nLastURL=\xE4\xB8\xAD\r\n");
}

TEST_F(IniTest, GetB) {
  TIni ini = Open("a=TRUE\r\nb=1\r\nc=yes\r\nd=0\r\ne=on\r\nf= true\r\ng=tRuE\r\n");
  EXPECT_TRUE(ini.GetB(u"a", false));
  EXPECT_TRUE(ini.GetB(u"b", false));
  EXPECT_FALSE(ini.GetB(u"c", true));
  EXPECT_FALSE(ini.GetB(u"d", true));
  EXPECT_FALSE(ini.GetB(u"e", true));
  EXPECT_FALSE(ini.GetB(u"f", true));
  EXPECT_TRUE(ini.GetB(u"g", false));
  EXPECT_TRUE(ini.GetB(u"absent", true));
  EXPECT_FALSE(ini.GetB(u"absent", false));
}

TEST_F(IniTest, GetI) {
  TIni ini = Open("a=42\r\nb=-7\r\nc=+3\r\nd=2147483647\r\ne=-2147483648\r\nf=2147483648\r\n"
                  "g=12x\r\nh= 1\r\ni=-\r\nj=0x10\r\n");
  EXPECT_EQ(ini.GetI(u"a", 0), 42);
  EXPECT_EQ(ini.GetI(u"b", 0), -7);
  EXPECT_EQ(ini.GetI(u"c", 0), 3);
  EXPECT_EQ(ini.GetI(u"d", 0), 2147483647);
  EXPECT_EQ(ini.GetI(u"e", 0), -2147483647 - 1);
  for (const char16_t* bad : {u"f", u"g", u"h", u"i", u"j", u"absent"}) EXPECT_EQ(ini.GetI(bad, 99), 99) << ToUtf8(bad);
}

TEST_F(IniTest, GetF) {
  TIni ini = Open("a=1.5\r\nb=-2\r\nc=.25\r\nd=3e2\r\ne=1,5\r\nf=abc\r\ng=1.\r\nh=e5\r\n");
  EXPECT_DOUBLE_EQ(ini.GetF(u"a", 0), 1.5);
  EXPECT_DOUBLE_EQ(ini.GetF(u"b", 0), -2);
  EXPECT_DOUBLE_EQ(ini.GetF(u"c", 0), 0.25);
  EXPECT_DOUBLE_EQ(ini.GetF(u"d", 0), 300);
  EXPECT_DOUBLE_EQ(ini.GetF(u"g", 0), 1);
  for (const char16_t* bad : {u"e", u"f", u"h", u"absent"}) EXPECT_DOUBLE_EQ(ini.GetF(bad, 9.5), 9.5) << ToUtf8(bad);
}

TEST_F(IniTest, TypedSetters) {
  TIni ini = Open(nullptr);
  ini.SetValue(u"b", true);
  ini.SetValue(u"c", false);
  ini.SetValue(u"i", int32_t{-12});
  EXPECT_EQ(File(), Written("b=True\r\nc=False\r\ni=-12\r\n"));
  // The real number is kept in memory and goes out with the next write.
  ini.SetValue(u"f", 2.0);
  EXPECT_EQ(ini.GetS(u"f", u""), u"2.00");
  EXPECT_EQ(File(), Written("b=True\r\nc=False\r\ni=-12\r\n"));
  ini.SetValue(u"s", u"x");
  EXPECT_EQ(File(), Written("b=True\r\nc=False\r\ni=-12\r\nf=2.00\r\ns=x\r\n"));
  EXPECT_TRUE(ini.GetB(u"b", false));
  EXPECT_EQ(ini.GetI(u"i", 0), -12);
}

// The locale's decimal separator is used both ways.
class CommaEnv : public ForwardingEnv {
 public:
  char16_t DecimalSeparator() const override { return u','; }
};

TEST_F(IniTest, RealNumbersUseTheLocaleSeparator) {
  CommaEnv env;
  folder.Write("velmora.ini", "a=1,25\r\nb=1.25\r\n");
  TIni ini(env, folder.TextPath("velmora.ini"));
  EXPECT_DOUBLE_EQ(ini.GetF(u"a", 0), 1.25);
  EXPECT_DOUBLE_EQ(ini.GetF(u"b", 0), 0);
  ini.SetValue(u"c", 3.14159);
  EXPECT_EQ(ini.GetS(u"c", u""), u"3,14");
}

TEST_F(IniTest, UnreadableFileThrowsFromTheConstructor) {
  folder.Write("velmora.ini", "\xEF\xBB\xBF" "a=\xFF\r\n");
  EXPECT_THROW({ TIni ini(SystemEnv(), folder.TextPath("velmora.ini")); }, Error);
}

// Every read of the file fails with one kind; nobody may ask first whether
// the file exists.
class ReadFailingEnv : public ForwardingEnv {
 public:
  explicit ReadFailingEnv(ErrorKind kind) : kind_(kind) {}
  bool FileExists(const Text&) const override {
    ADD_FAILURE() << "the file system is asked twice";
    return true;
  }
  std::string ReadFile(const Text& path) const override {
    ++reads;
    throw Error(kind_, u"Cannot open file \"" + path + u"\". The reason.");
  }
  mutable int reads = 0;

 private:
  ErrorKind kind_;
};

TEST_F(IniTest, OneReadTellsAMissingFileFromAnUnreadableOne) {
  ReadFailingEnv missing(ErrorKind::NotFound);
  TIni ini(missing, folder.TextPath("velmora.ini"));
  EXPECT_EQ(ini.GetS(u"LastURL", u"dflt"), u"dflt");
  EXPECT_EQ(missing.reads, 1);
  ReadFailingEnv broken(ErrorKind::Io);
  EXPECT_EQ(ErrorKindOf([&] { TIni failing(broken, folder.TextPath("velmora.ini")); }), ErrorKind::Io);
  EXPECT_EQ(broken.reads, 1);
}

TEST_F(IniTest, AFolderInPlaceOfTheFileHoldsNoSettings) {
  std::filesystem::create_directory(folder.PathOf("velmora.ini"));
  TIni ini(SystemEnv(), folder.TextPath("velmora.ini"));
  EXPECT_EQ(ini.GetI(u"x", 5), 5);
}

TEST_F(IniTest, FailedWriteThrowsKeepsValueAndOldFile) {
  TIni ini = Open("Bookmark=old\r\n");
  {
    FileSizeLimit limit(8);
    try {
      ini.SetValue(u"Bookmark", u"new-and-long");
      FAIL() << "no error";
    } catch (const Error& e) {
      EXPECT_TRUE(Contains(e.Message(), folder.TextPath("velmora.ini"))) << e.what();
    }
  }
  EXPECT_EQ(File(), "Bookmark=old\r\n");
  EXPECT_EQ(ini.GetS(u"Bookmark", u""), u"new-and-long");
  ini.SetValue(u"LastURL", u"u");  // the next successful write takes it along
  EXPECT_EQ(File(), Written("Bookmark=new-and-long\r\nLastURL=u\r\n"));
}

}  // namespace
}  // namespace velmora
