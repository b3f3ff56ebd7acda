// The bookmark list: its ";"-delimited, quoted storage form both ways, and
// adding and deleting through a real plugin base with real files.
#include "browser/folders/ObjectBookmark.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/CaseNames.h"
#include "frame/Error.h"
#include "tests/support/TestSupport.h"

namespace velmora {
namespace {

using testing::FileSizeLimit;
using testing::AttachHost;
using testing_support::CallbackRecorder;
using testing::ModuleEnv;
using testing::StubPlugin;
using testing::TempFolder;

struct ParseCase {
  const char* name;
  Text value;
  std::vector<Text> items;
};
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, ReadsItems) { EXPECT_EQ(ParseDelimitedText(GetParam().value), GetParam().items); }

INSTANTIATE_TEST_SUITE_P(
    Values, ParseTest,
    ::testing::Values(
        ParseCase{"Empty", u"", {}},
        ParseCase{"OnlyBlanks", u" \t ", {}},
        ParseCase{"Two", u"http://a.b;http://b.c", {u"http://a.b", u"http://b.c"}},
        ParseCase{"QuotedWithBlank", u"\"http://a.b/my page\";http://b.c",
                  {u"http://a.b/my page", u"http://b.c"}},
        ParseCase{"BlankSplitsUnquoted", u"a b;c", {u"a", u"b", u"c"}},
        ParseCase{"ControlSplitsUnquoted", u"a\tb", {u"a", u"b"}},
        ParseCase{"TrailingDelimiter", u"x;", {u"x", u""}},
        ParseCase{"DelimiterThenBlank", u"x; ", {u"x"}},
        ParseCase{"LoneDelimiter", u";", {u"", u""}},
        ParseCase{"TwoDelimiters", u"a;;b", {u"a", u"", u"b"}},
        ParseCase{"DelimitersAroundBlank", u"a; ;b", {u"a", u"", u"b"}},
        ParseCase{"BlanksVanish", u"  a  ;  b  ", {u"a", u"b"}},
        ParseCase{"TwoQuotes", u"\"\"", {u""}},
        ParseCase{"DoubledQuote", u"\"a\"\"b\"", {u"a\"b"}},
        ParseCase{"UnclosedQuote", u"\"open; end", {u"open; end"}},
        ParseCase{"TextAfterClosingQuote", u"\"a\"b;c", {u"a", u"b", u"c"}},
        ParseCase{"QuoteInsideUnquoted", u"a\"b;c", {u"a\"b", u"c"}},
        ParseCase{"ZeroEndsValue", Text(u"a;b\0;c", 6), {u"a", u"b"}},
        ParseCase{"ZeroInsideItem", Text(u"ab\0c", 4), {u"ab"}},
        ParseCase{"WideCharsAreText", u"\u0120x;\u4E2D", {u"\u0120x", u"\u4E2D"}}),
    test::CaseName());

struct FormatCase {
  const char* name;
  std::vector<Text> items;
  Text value;
};
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, WritesValueThatReadsBack) {
  EXPECT_EQ(FormatDelimitedText(GetParam().items), GetParam().value);
  EXPECT_EQ(ParseDelimitedText(GetParam().value), GetParam().items);
}

INSTANTIATE_TEST_SUITE_P(
    Values, FormatTest,
    ::testing::Values(
        FormatCase{"None", {}, u""},
        FormatCase{"OneEmpty", {u""}, u"\"\""},
        FormatCase{"EmptyFirst", {u"", u"x"}, u";x"},
        FormatCase{"EmptyLast", {u"x", u""}, u"x;"},
        FormatCase{"Plain", {u"http://a.b", u"http://b.c"}, u"http://a.b;http://b.c"},
        FormatCase{"Blank", {u"http://a.b/my page", u"http://b.c"}, u"\"http://a.b/my page\";http://b.c"},
        FormatCase{"Quote", {u"a\"b"}, u"\"a\"\"b\""},
        FormatCase{"Delimiter", {u"a;b"}, u"\"a;b\""},
        FormatCase{"Control", {u"a\tb"}, u"\"a\tb\""},
        FormatCase{"Latin1NotQuoted", {u"a\u00A0b"}, u"a\u00A0b"},
        FormatCase{"WideNeverQuoted", {u"\u0120\u013B\u4E2D"}, u"\u0120\u013B\u4E2D"}),
    test::CaseName());

class BookmarkTest : public ::testing::Test {
 protected:
  // A plugin over the test folder, its bookmarks read from the settings.
  void Start(const std::string& ini = "") {
    if (!ini.empty()) folder.Write("velmora.ini", ini);
    plugin = std::make_unique<StubPlugin>(env);
    AttachHost(host, *plugin);
    bookmarks = std::make_unique<TBookmark>(*plugin);
  }
  std::vector<Text> List() const { return bookmarks->Items(); }
  std::string Ini() const { return folder.Read("velmora.ini"); }

  TempFolder folder;
  ModuleEnv env{folder};
  CallbackRecorder host;
  std::unique_ptr<StubPlugin> plugin;
  std::unique_ptr<TBookmark> bookmarks;
};

TEST_F(BookmarkTest, ReadsTheSettingSortedWithoutCaseDuplicates) {
  Start("Language=\r\nBookmark=http://b.c;HTTP://A.B;\"http://a.b\";x;\r\n");
  EXPECT_EQ(List(), (std::vector<Text>{u"", u"HTTP://A.B", u"http://b.c", u"x"}));
}

TEST_F(BookmarkTest, AddReplacesDelimiterConfirmsAndSaves) {
  Start();
  bookmarks->Add(u"http://a.b/x;y");
  EXPECT_EQ(List(), std::vector<Text>{u"http://a.b/x%3By"});
  ASSERT_EQ(host.Requests().size(), 1u);
  EXPECT_EQ(host.Requests()[0].type, wfx::RT_MsgOK);
  EXPECT_EQ(host.Requests()[0].title, u"[Add to bookmark]");
  EXPECT_EQ(host.Requests()[0].text, u"[http://a.b/x%3By] added to bookmark");
  EXPECT_EQ(Ini(), "\xEF\xBB\xBF" "Bookmark=http://a.b/x%3By\r\n");
}

TEST_F(BookmarkTest, AddOfPresentBookmarkStillConfirmsAndWrites) {
  Start("Bookmark=http://a.b\r\n");
  folder.Write("velmora.ini", "changed elsewhere\r\n");
  bookmarks->Add(u"HTTP://A.B");
  EXPECT_EQ(List(), std::vector<Text>{u"http://a.b"});
  ASSERT_EQ(host.Requests().size(), 1u);
  EXPECT_EQ(host.Requests()[0].text, u"[HTTP://A.B] added to bookmark");
  EXPECT_EQ(Ini(), "\xEF\xBB\xBF" "Bookmark=http://a.b\r\n");
}

TEST_F(BookmarkTest, AddOfEmptyDoesNothing) {
  Start();
  bookmarks->Add(u"");
  EXPECT_TRUE(List().empty());
  EXPECT_TRUE(host.Requests().empty());
  EXPECT_FALSE(folder.Exists("velmora.ini"));
}

TEST_F(BookmarkTest, BookmarkWithBlankIsStoredQuotedAndReadsBack) {
  Start();
  bookmarks->Add(u"http://a.b/my page");
  bookmarks->Add(u"http://b.c");
  EXPECT_EQ(Ini(), "\xEF\xBB\xBF" "Bookmark=\"http://a.b/my page\";http://b.c\r\n");
  TBookmark again(*plugin);
  EXPECT_EQ(again.Items(), List());
}

TEST_F(BookmarkTest, DeleteOfUnknownNameStillWrites) {
  Start("Bookmark=http://a.b\r\n");
  folder.Write("velmora.ini", "");
  EXPECT_FALSE(bookmarks->Delete(u"http://nothing"));
  EXPECT_EQ(List(), std::vector<Text>{u"http://a.b"});
  EXPECT_EQ(Ini(), "\xEF\xBB\xBF" "Bookmark=http://a.b\r\n");
}

TEST_F(BookmarkTest, DeleteComparesWithoutCaseAndLastOneRemovesTheLine) {
  Start("LastURL=u\r\nBookmark=http://a.b;http://b.c\r\n");
  EXPECT_TRUE(bookmarks->Delete(u"HTTP://B.C"));
  EXPECT_EQ(Ini(), "\xEF\xBB\xBF" "LastURL=u\r\nBookmark=http://a.b\r\n");
  bookmarks->Delete(u"http://a.b");
  EXPECT_TRUE(List().empty());
  EXPECT_EQ(Ini(), "\xEF\xBB\xBF" "LastURL=u\r\n");
}

TEST_F(BookmarkTest, MessageFollowsTheLanguageFile) {
  folder.Write("de.lng", "a\r\nb\r\n<Lesezeichen>\r\nd\r\ne\r\n%s: 100%% <%0:-10s|%0:.4s>\r\n");
  Start("Language=de\r\n");
  bookmarks->Add(u"http://x");
  ASSERT_EQ(host.Requests().size(), 1u);
  EXPECT_EQ(host.Requests()[0].title, u"<Lesezeichen>");
  // "%0:" takes the one argument again; width pads, precision cuts.
  EXPECT_EQ(host.Requests()[0].text, u"http://x: 100% <http://x  |http>");
}

TEST_F(BookmarkTest, DirectiveThatDoesNotFitThrowsBeforeShowingOrSaving) {
  for (const std::string bad : {"%d", "%s and %s", "50%", "%1:s", "%*s", "%.s"}) {
    TempFolder own;
    ModuleEnv ownEnv(own);
    own.Write("de.lng", "a\r\nb\r\nc\r\nd\r\ne\r\n" + bad + "\r\n");
    own.Write("velmora.ini", "Language=de\r\n");
    StubPlugin p(ownEnv);
    CallbackRecorder calls;
    AttachHost(calls, p);
    TBookmark b(p);
    EXPECT_THROW(b.Add(u"http://x"), Error) << bad;
    EXPECT_EQ(b.Items(), std::vector<Text>{u"http://x"}) << bad;
    EXPECT_TRUE(calls.Requests().empty()) << bad;
    EXPECT_EQ(own.Read("velmora.ini"), "Language=de\r\n") << bad;
  }
}

TEST_F(BookmarkTest, FailedSaveReachesTheCallerAfterTheMessage) {
  Start("Bookmark=http://old\r\n");
  {
    FileSizeLimit limit(10);
    EXPECT_THROW(bookmarks->Add(u"http://new-and-long"), Error);
  }
  EXPECT_EQ(host.Requests().size(), 1u);
  EXPECT_EQ(List(), (std::vector<Text>{u"http://new-and-long", u"http://old"}));
  EXPECT_EQ(Ini(), "Bookmark=http://old\r\n") << "the old file stays as it was";
}

}  // namespace
}  // namespace velmora
