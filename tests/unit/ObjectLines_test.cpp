// The interface texts: built-in English, language files, "<br>", the
// English fallback files and the icon definitions.
#include "frame/ObjectLines.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "frame/Error.h"
#include "tests/support/ErrorText.h"
#include "tests/support/TestSupport.h"

namespace velmora {
namespace {

using testing::ForwardingEnv;
using testing_support::ErrorKindOf;
using testing::TempFolder;

// As the plugin writes every file of its own: UTF-8 with its mark.
const std::string kEnglishFile =
    "\xEF\xBB\xBF[Connect]\r\nGet URL\r\n[Add to bookmark]\r\nLoading \r\nLoading complete\r\n"
    "[%s] added to bookmark\r\nChoose Language\r\n[Save page]\r\n[Stop loading]\r\n";

class LinesTest : public ::testing::Test {
 protected:
  // Loads a language file with `content` into `lines`.
  void Load(TLines& lines, const std::string& content, const std::string& name = "de.lng") {
    folder.Write(name, content);
    lines.SetLanguage(folder.TextPath(name));
  }

  TempFolder folder;
};

TEST_F(LinesTest, BuiltInTextsBeforeAnyLanguage) {
  TLines lines(SystemEnv());
  const std::vector<Text> english = {u"[Connect]",        u"Get URL", u"[Add to bookmark]",
                                     u"Loading ",         u"Loading complete",
                                     u"[%s] added to bookmark", u"Choose Language",
                                     u"[Save page]",      u"[Stop loading]"};
  ASSERT_EQ(english.size(), static_cast<size_t>(kTextCount));
  for (int i = 0; i < kTextCount; ++i) EXPECT_EQ(lines.Get(i), english[i]) << i;
  EXPECT_EQ(lines[kTextChooseLanguage], u"Choose Language");
  EXPECT_EQ(lines.Get(9), u"");
  EXPECT_EQ(lines.Get(-1), u"");
}

TEST_F(LinesTest, MissingLanguageWritesBothEnglishFiles) {
  TLines lines(SystemEnv());
  // What the plugin base asks for while the setting "Language" is empty.
  lines.SetLanguage(folder.TextPath("") + u".lng");
  EXPECT_EQ(folder.Read("english.lng"), kEnglishFile);
  EXPECT_EQ(folder.Read("velmora_english.lng"), kEnglishFile);
  EXPECT_EQ(lines.Get(kTextConnect), u"[Connect]");
}

TEST_F(LinesTest, EnglishIsRewrittenButVelmoraEnglishOnlyWhenMissing) {
  folder.Write("english.lng", "edited\r\n");
  folder.Write("velmora_english.lng", "edited\r\n");
  TLines lines(SystemEnv());
  lines.SetLanguage(folder.TextPath("de.lng.lng"));  // a "Language" of "de.lng"
  EXPECT_EQ(folder.Read("english.lng"), kEnglishFile);
  EXPECT_EQ(folder.Read("velmora_english.lng"), "edited\r\n");
  EXPECT_EQ(lines.Get(kTextConnect), u"[Connect]");
}

TEST_F(LinesTest, ShortFileKeepsEnglishForTheRest) {
  TLines lines(SystemEnv());
  Load(lines, "[Verbinden]\r\nURL holen\r\n[Lesezeichen]");
  EXPECT_EQ(lines.Get(0), u"[Verbinden]");
  EXPECT_EQ(lines.Get(2), u"[Lesezeichen]");
  EXPECT_EQ(lines.Get(3), u"Loading ");
  EXPECT_EQ(lines.Get(6), u"Choose Language");
  EXPECT_FALSE(folder.Exists("english.lng"));
}

TEST_F(LinesTest, EmptyLineGivesEmptyTextAndExtraLinesAreIgnored) {
  TLines lines(SystemEnv());
  Load(lines, "a\r\n\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\nj\r\n");
  EXPECT_EQ(lines.Get(1), u"");
  EXPECT_EQ(lines.Get(6), u"g");
  EXPECT_EQ(lines.Get(7), u"h");
  EXPECT_EQ(lines.Get(8), u"i");
  EXPECT_EQ(lines.Get(9), u"");
}

TEST_F(LinesTest, SevenLineFileKeepsEnglishForTheLaterTexts) {
  TLines lines(SystemEnv());
  Load(lines, "[Verbinden]\r\nURL holen\r\n[Lesezeichen]\r\nLade \r\nFertig\r\n[%s] gemerkt\r\nSprachen\r\n");
  EXPECT_EQ(lines.Get(kTextChooseLanguage), u"Sprachen");
  EXPECT_EQ(lines.Get(kTextSavePage), u"[Save page]");
  EXPECT_EQ(lines.Get(kTextStopLoading), u"[Stop loading]");
}

TEST(LanguageNameTest, OnlyPlainFileNames) {
  for (const char16_t* name : {u"velmora_deutsch", u"english", u"a.b", u"velmora_fran\u00e7ais"}) {
    EXPECT_TRUE(TLines::IsLanguageName(name)) << ToUtf8(Text(name));
  }
  for (const char16_t* name : {u"", u"../escape", u"..\\escape", u"..", u"sub/x", u"sub\\x", u"/abs",
                          u"C:x", u"a..b", u"x\ny"}) {
    EXPECT_FALSE(TLines::IsLanguageName(name)) << ToUtf8(Text(name));
  }
}

TEST_F(LinesTest, BreakMarkupBecomesCrLf) {
  TLines lines(SystemEnv());
  Load(lines, "Line one<br>Line two\r\n<BR> and <Br>\r\n<br><br>\r\n");
  EXPECT_EQ(lines.Get(0), u"Line one\r\nLine two");
  EXPECT_EQ(lines.Get(1), u"<BR> and <Br>");
  EXPECT_EQ(lines.Get(2), u"\r\n\r\n");
}

TEST_F(LinesTest, EmptyLanguageFileGivesEnglishTexts) {
  TLines lines(SystemEnv());
  Load(lines, "");
  EXPECT_EQ(lines.Get(0), u"[Connect]");
}

TEST_F(LinesTest, Utf8NeedsItsMark) {
  TLines lines(SystemEnv());
  Load(lines, "Verbindung \xC3\xBC" "ber\r\n");
  EXPECT_EQ(lines.Get(0), u"Verbindung \u00C3\u00BCber");
  Load(lines, "\xEF\xBB\xBFVerbindung \xC3\xBC" "ber\r\n");
  EXPECT_EQ(lines.Get(0), u"Verbindung \u00FCber");
}

TEST_F(LinesTest, OddContentLoadsByTheFormatRules) {
  TLines lines(SystemEnv());
  // UTF-16 with an odd trailing byte, no final break, and a U+0000 cut.
  Load(lines, std::string("\xFF\xFE" "A\0\r\0\n\0B\0\0\0C\0x", 15));
  EXPECT_EQ(lines.Get(0), u"A");
  EXPECT_EQ(lines.Get(1), u"B");
  EXPECT_EQ(lines.Get(2), u"[Add to bookmark]");
}

TEST_F(LinesTest, ReadErrorThrowsAndKeepsTheCurrentTexts) {
  TLines lines(SystemEnv());
  Load(lines, "Eins\r\nZwei\r\n");
  EXPECT_THROW(Load(lines, "\xEF\xBB\xBF" "bad \xC3(\r\n", "bad.lng"), Error);
  EXPECT_EQ(lines.Get(0), u"Eins");
  EXPECT_EQ(lines.List.encoding, TextEncoding::Utf8);
}

TEST_F(LinesTest, EnglishFilesAreUtf8WhateverWasReadBefore) {
  TLines lines(SystemEnv());
  Load(lines, std::string("\xFF\xFE" "x\0", 4));
  lines.SetLanguage(folder.TextPath("missing.lng"));
  EXPECT_EQ(folder.Read("english.lng"), kEnglishFile);
}

// Fails writes of chosen files and records every write attempt.
class FailingWritesEnv : public ForwardingEnv {
 public:
  void WriteFileAtomically(const Text& path, std::string_view bytes) const override {
    attempts.push_back(path);
    if (EndsWith(path, failing)) throw Error(u"Cannot create file \"" + path + u"\".");
    ForwardingEnv::WriteFileAtomically(path, bytes);
  }
  Text failing;
  mutable std::vector<Text> attempts;
};

TEST_F(LinesTest, FailedEnglishWriteIsSwallowedAndSkipsTheSecondFile) {
  FailingWritesEnv env;
  env.failing = u"/english.lng";
  TLines lines(env);
  EXPECT_NO_THROW(lines.SetLanguage(folder.TextPath("missing.lng")));
  EXPECT_EQ(env.attempts, std::vector<Text>{folder.TextPath("english.lng")});
  EXPECT_FALSE(folder.Exists("velmora_english.lng"));
  EXPECT_EQ(lines.Get(0), u"[Connect]");
}

TEST_F(LinesTest, FailedSecondWriteIsSwallowed) {
  FailingWritesEnv env;
  env.failing = u"velmora_english.lng";
  TLines lines(env);
  EXPECT_NO_THROW(lines.SetLanguage(folder.TextPath("missing.lng")));
  EXPECT_EQ(folder.Read("english.lng"), kEnglishFile);
}

TEST_F(LinesTest, UnwritableFolderIsSilent) {
  TLines lines(SystemEnv());
  EXPECT_NO_THROW(lines.SetLanguage(folder.TextPath("no-such-folder/x.lng")));
  EXPECT_EQ(lines.Get(1), u"Get URL");
}

TEST_F(LinesTest, ALanguageFileThatCannotBeReadIsNoMissingOne) {
  // The file is there, but reading it fails (no access, a broken disk): the
  // failure is told, the texts stay, and no English files are written.
  class UnreadableEnv : public ForwardingEnv {
   public:
    std::string ReadFile(const Text& path) const override {
      if (!EndsWith(path, u"/locked.lng")) return ForwardingEnv::ReadFile(path);
      throw Error(ErrorKind::Io, u"Cannot open file \"" + path + u"\". Access denied.");
    }
  } env;
  TLines lines(env);
  Load(lines, "Eins\r\n");
  EXPECT_EQ(ErrorKindOf([&] { lines.SetLanguage(folder.TextPath("locked.lng")); }), ErrorKind::Io);
  EXPECT_EQ(lines.Get(0), u"Eins");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"de.lng"});
}

TEST_F(LinesTest, AFolderNamedLikeTheLanguageFileCountsAsMissing) {
  std::filesystem::create_directory(folder.PathOf("de.lng"));
  TLines lines(SystemEnv());
  lines.SetLanguage(folder.TextPath("de.lng"));
  EXPECT_EQ(lines.Get(0), u"[Connect]");
  EXPECT_EQ(folder.Read("english.lng"), kEnglishFile);
}

TEST_F(LinesTest, PutReplacesOnlyExistingLines) {
  TLines lines(SystemEnv());
  Load(lines, "a\r\nb\r\n");
  lines.Put(1, u"B");
  lines.Put(2, u"C");
  lines.Put(-1, u"X");
  EXPECT_EQ(lines.Get(1), u"B");
  EXPECT_EQ(lines.Get(2), u"[Add to bookmark]");
  EXPECT_EQ(lines.List.lines.size(), 2u);
}

}  // namespace
}  // namespace velmora
