// The text-file format of the settings and language files: byte-order marks,
// the ANSI fallback, line ends, U+0000, odd content, and atomic writes.
#include "frame/LineList.h"

#include <gtest/gtest.h>

#include "tests/support/CaseNames.h"
#include "frame/Error.h"
#include "tests/support/TestSupport.h"

namespace velmora {
namespace {

using testing::FileSizeLimit;
using testing::TempFolder;

struct DecodeCase {
  const char* name;
  std::string bytes;
  TextEncoding encoding;
  std::vector<Text> lines;
};
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, GivesLinesAndEncoding) {
  const DecodeCase& c = GetParam();
  TextEncoding detected = TextEncoding::Utf16BE;
  EXPECT_EQ(DecodeTextFile(c.bytes, SystemEnv(), detected), c.lines);
  EXPECT_EQ(detected, c.encoding);
}

const std::string kUtf8 = "\xEF\xBB\xBF";
const std::string kLE = "\xFF\xFE";
const std::string kBE = "\xFE\xFF";

INSTANTIATE_TEST_SUITE_P(
    Files, DecodeTest,
    ::testing::Values(
        DecodeCase{"Empty", "", TextEncoding::Ansi, {}},
        DecodeCase{"OnlyUtf8Mark", kUtf8, TextEncoding::Utf8, {}},
        DecodeCase{"OnlyLEMark", kLE, TextEncoding::Utf16LE, {}},
        DecodeCase{"CrLf", "a\r\nb\r\n", TextEncoding::Ansi, {u"a", u"b"}},
        DecodeCase{"LoneCrAndLf", "a\rb\nc", TextEncoding::Ansi, {u"a", u"b", u"c"}},
        DecodeCase{"LfCrIsTwoBreaks", "a\n\rb", TextEncoding::Ansi, {u"a", u"", u"b"}},
        DecodeCase{"NoFinalBreak", "a\r\nlast", TextEncoding::Ansi, {u"a", u"last"}},
        DecodeCase{"OnlyBreaks", "\r\n\r\n", TextEncoding::Ansi, {u"", u""}},
        DecodeCase{"BlankLinesKept", "a\r\n\r\nb", TextEncoding::Ansi, {u"a", u"", u"b"}},
        DecodeCase{"AnsiIsWindows1252", "\x80\xE9\x81\x9F", TextEncoding::Ansi,
                   {u"\u20AC\u00E9\u0081\u0178"}},
        // UTF-8 without a mark is read byte by byte in the ANSI code page.
        DecodeCase{"UnmarkedUtf8", "\xC3\xA9", TextEncoding::Ansi, {u"\u00C3\u00A9"}},
        DecodeCase{"Utf8", kUtf8 + "\xC3\xA9t\xC3\xA9\r\n\xE2\x82\xAC", TextEncoding::Utf8,
                   {u"\u00E9t\u00E9", u"\u20AC"}},
        DecodeCase{"Utf16LE", kLE + std::string("a\0\r\0\n\0\xAC\x20", 8), TextEncoding::Utf16LE,
                   {u"a", u"\u20AC"}},
        DecodeCase{"Utf16BE", kBE + std::string("\0a\0\n\x20\xAC", 6), TextEncoding::Utf16BE,
                   {u"a", u"\u20AC"}},
        DecodeCase{"OddByteAfterLEMarkDropped", kLE + std::string("a\0b", 3), TextEncoding::Utf16LE,
                   {u"a"}},
        DecodeCase{"LoneOddByteAfterLEMark", kLE + "x", TextEncoding::Utf16LE, {}},
        // FF FE is tested before FE FF, and EF BB BF before both.
        DecodeCase{"Utf8MarkWins", kUtf8 + "x", TextEncoding::Utf8, {u"x"}},
        DecodeCase{"ZeroEndsText", std::string("a\r\nb\0c\r\nd", 9), TextEncoding::Ansi, {u"a", u"b"}},
        DecodeCase{"ZeroInUtf16", kLE + std::string("a\0\0\0b\0", 6), TextEncoding::Utf16LE, {u"a"}},
        DecodeCase{"ZeroFirst", std::string("\0abc", 4), TextEncoding::Ansi, {}}),
    test::CaseName());

TEST(DecodeTextFileTest, InvalidUtf8AfterMarkThrowsAfterDetecting) {
  for (const std::string& tail : {std::string("\xC3"), std::string("a\xFF"), std::string("\xED\xA0\x80")}) {
    TextEncoding detected = TextEncoding::Ansi;
    EXPECT_THROW(DecodeTextFile(kUtf8 + tail, SystemEnv(), detected), Error);
    EXPECT_EQ(detected, TextEncoding::Utf8);
  }
}

TEST(EncodeTextFileTest, EveryLineEndsWithCrLfAfterTheMark) {
  const std::vector<Text> lines = {u"a\u00E9", u"", u"\u20AC"};
  EXPECT_EQ(EncodeTextFile(lines, TextEncoding::Ansi, SystemEnv()), "a\xE9\r\n\r\n\x80\r\n");
  EXPECT_EQ(EncodeTextFile(lines, TextEncoding::Utf8, SystemEnv()),
            kUtf8 + "a\xC3\xA9\r\n\r\n\xE2\x82\xAC\r\n");
  EXPECT_EQ(EncodeTextFile({u"a\u20AC"}, TextEncoding::Utf16LE, SystemEnv()),
            kLE + std::string("a\0\xAC\x20\r\0\n\0", 8));
  EXPECT_EQ(EncodeTextFile({u"a\u20AC"}, TextEncoding::Utf16BE, SystemEnv()),
            kBE + std::string("\0a\x20\xAC\0\r\0\n", 8));
}

TEST(EncodeTextFileTest, EmptyListHasNoLines) {
  EXPECT_EQ(EncodeTextFile({}, TextEncoding::Ansi, SystemEnv()), "");
  // A marked encoding keeps its mark, so the file reads back the same way.
  EXPECT_EQ(EncodeTextFile({}, TextEncoding::Utf8, SystemEnv()), kUtf8);
}

TEST(EncodeTextFileTest, CharactersMissingFromTheCodePageBecomeQuestionMarks) {
  EXPECT_EQ(EncodeTextFile({u"\u0100\u4E2D\U0001F600x"}, TextEncoding::Ansi, SystemEnv()), "???x\r\n");
}

TEST(EncodeTextFileTest, RoundTripsInEveryEncoding) {
  const std::vector<Text> lines = {u"Name=V\u00E4lue", u"", u"[Options]", u"\u20AC \u4E2D"};
  for (TextEncoding e : {TextEncoding::Utf8, TextEncoding::Utf16LE, TextEncoding::Utf16BE}) {
    TextEncoding detected = TextEncoding::Ansi;
    EXPECT_EQ(DecodeTextFile(EncodeTextFile(lines, e, SystemEnv()), SystemEnv(), detected), lines);
    EXPECT_EQ(detected, e);
  }
}

class LineListFileTest : public ::testing::Test {
 protected:
  TempFolder folder;
  const Env& env = SystemEnv();
};

TEST_F(LineListFileTest, WritesUtf8WithItsMarkWhateverItRead) {
  // Characters the ANSI code page lacks come back as they were.
  for (const std::string& read : {kUtf8 + "x\n", std::string("x\n"), std::string("\xFF\xFEx\0\n\0", 6)}) {
    folder.Write("in.txt", read);
    LineList list;
    list.LoadFromFile(env, folder.TextPath("in.txt"));
    list.lines.push_back(u"\u00E9\u4E2D\u6587");
    list.SaveToFile(env, folder.TextPath("out.txt"));
    EXPECT_EQ(folder.Read("out.txt"), kUtf8 + "x\r\n\xC3\xA9\xE4\xB8\xAD\xE6\x96\x87\r\n");
    LineList back;
    back.LoadFromFile(env, folder.TextPath("out.txt"));
    EXPECT_EQ(back.lines, list.lines);
  }
}

TEST_F(LineListFileTest, NeverReadListWritesUtf8) {
  LineList list;
  list.lines = {u"caf\u00E9"};
  list.SaveToFile(env, folder.TextPath("out.txt"));
  EXPECT_EQ(folder.Read("out.txt"), kUtf8 + "caf\xC3\xA9\r\n");
}

TEST_F(LineListFileTest, EmptyFileGivesNoLines) {
  folder.Write("empty.txt", "");
  LineList list;
  list.lines = {u"old"};
  list.LoadFromFile(env, folder.TextPath("empty.txt"));
  EXPECT_TRUE(list.lines.empty());
  list.SaveToFile(env, folder.TextPath("empty.txt"));
  EXPECT_EQ(folder.Read("empty.txt"), kUtf8) << "the mark alone";
}

TEST_F(LineListFileTest, VeryLongLinesSurvive) {
  const std::string longLine(4 << 20, 'x');
  folder.Write("long.txt", "a\r\n" + longLine + "\r\nb");
  LineList list;
  list.LoadFromFile(env, folder.TextPath("long.txt"));
  ASSERT_EQ(list.lines.size(), 3u);
  EXPECT_EQ(list.lines[1].size(), longLine.size());
  list.SaveToFile(env, folder.TextPath("long.txt"));
  EXPECT_EQ(folder.Read("long.txt"), kUtf8 + "a\r\n" + longLine + "\r\nb\r\n");
}

TEST_F(LineListFileTest, InvalidUtf8KeepsLinesButTakesTheEncoding) {
  folder.Write("bad.txt", kUtf8 + "ok\r\n\xC0\xAF");
  LineList list;
  list.lines = {u"previous"};
  try {
    list.LoadFromFile(env, folder.TextPath("bad.txt"));
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_TRUE(Contains(e.Message(), folder.TextPath("bad.txt")));
    EXPECT_TRUE(Contains(e.Message(), u"No mapping for the Unicode character"));
  }
  EXPECT_EQ(list.lines, std::vector<Text>{u"previous"});
  EXPECT_EQ(list.encoding, TextEncoding::Utf8);
}

TEST_F(LineListFileTest, UnreadableFileNamesTheFileAndKeepsEverything) {
  LineList list;
  list.lines = {u"previous"};
  list.encoding = TextEncoding::Utf16BE;
  for (const std::string name : {"missing.txt", "."}) {
    try {
      list.LoadFromFile(env, folder.TextPath(name));
      FAIL() << "no error for " << name;
    } catch (const Error& e) {
      EXPECT_TRUE(Contains(e.Message(), u"Cannot open file \"" + folder.TextPath(name) + u"\""))
          << e.what();
    }
  }
  EXPECT_EQ(list.lines, std::vector<Text>{u"previous"});
  EXPECT_EQ(list.encoding, TextEncoding::Utf16BE);
}

TEST_F(LineListFileTest, FailedWriteKeepsTheOldFileWhole) {
  const std::string old = "Bookmark=http://a.b\r\n";
  folder.Write("velmora.ini", old);
  LineList list;
  list.lines = {u"Bookmark=" + Text(10000, u'x')};
  {
    FileSizeLimit limit(4096);  // the write stops part-way
    try {
      list.SaveToFile(env, folder.TextPath("velmora.ini"));
      FAIL() << "no error";
    } catch (const Error& e) {
      EXPECT_TRUE(Contains(e.Message(), u"Cannot create file \"" + folder.TextPath("velmora.ini") + u"\""))
          << e.what();
    }
  }
  EXPECT_EQ(folder.Read("velmora.ini"), old);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"velmora.ini"});  // no temporary left
}

TEST_F(LineListFileTest, ReadOnlyFolderKeepsTheOldFile) {
  folder.Write("velmora.ini", "a=1\r\n");
  folder.SetReadOnly(true);
  const Text path = folder.TextPath("velmora.ini");
  const std::string outcome = testing::WherePermissionsBind(folder, [&] {
    LineList list;
    list.lines = {u"a=2"};
    try {
      list.SaveToFile(env, path);
    } catch (const Error& e) {
      return ToUtf8(e.Message());
    }
    return std::string("saved");
  });
  folder.SetReadOnly(false);
  EXPECT_EQ(outcome, "Cannot create file \"" + ToUtf8(path) + "\". Permission denied");
  EXPECT_EQ(folder.Read("velmora.ini"), "a=1\r\n");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"velmora.ini"});
}

TEST_F(LineListFileTest, WrittenFilesReadBack) {
  LineList list;
  list.lines = {u"x"};
  list.SaveToFile(env, folder.TextPath("b.txt"));
  LineList back;
  back.LoadFromFile(env, folder.TextPath("b.txt"));
  EXPECT_EQ(back.lines, list.lines);
}

}  // namespace
}  // namespace velmora
