#include "browser/page/LinkScanner.h"

#include <gtest/gtest.h>

#include "frame/Env.h"
#include "frame/StringList.h"
#include "tests/support/ReferenceScanner.h"

#include <random>
#include <vector>

namespace velmora {
namespace {

std::string Show(TextView text) { return testing::PrintToString(Text(text)); }

using reference::ReferenceScanner;

struct Step {
  bool found;
  Text value;
  size_t left;  // length of the text that remains after the call
};

std::vector<Step> ScanFast(TextView page, TextView name) {
  const Text lower = AsciiLower(page);
  ScanState state{page, lower};
  std::vector<Step> steps;
  Text value;
  for (;;) {
    const size_t before = state.pos;
    const bool found = NextAttributeValue(state, name, value);
    steps.push_back({found, value, page.size() - state.pos});
    if (!found) {
      EXPECT_EQ(state.pos, before);
      break;
    }
  }
  return steps;
}

std::vector<Step> ScanReference(TextView page, TextView name) {
  ReferenceScanner scanner(page);
  std::vector<Step> steps;
  Text value;
  for (;;) {
    const bool found = scanner.Next(name, value);
    steps.push_back({found, value, scanner.Left()});
    if (!found) break;
  }
  return steps;
}

std::vector<Text> Values(TextView page, TextView name) {
  std::vector<Text> values;
  for (const Step& step : ScanFast(page, name)) {
    if (step.found) values.push_back(step.value);
  }
  return values;
}

struct ScanCase {
  Text page;
  Text name;
  std::vector<Text> values;  // "" for a found name with an empty value
};

TEST(NextAttributeValue, TakesTheValueAfterEachName) {
  const ScanCase cases[] = {
      {u"href='x.htm'>", u"href", {u"x.htm"}},
      {u"href=\"x.htm\">", u"href", {u"x.htm"}},
      {u"HREF='Y.htm'>", u"href", {u"Y.htm"}},
      {u"href=z.htm>", u"href", {u"z.htm"}},
      {u"href = w.htm title=t>", u"href", {u"w.htm"}},
      {u"href=\\'e.htm\\'>", u"href", {u"e.htm"}},
      {u"href=\\'fo.htm'>", u"href", {u"fo.ht"}},
      {u"href='never", u"href", {u""}},
      {u"href='a>b'>", u"href", {u""}},
      {u"href>", u"href", {u""}},
      {u"hreflang='en' href='k.htm'>", u"href", {u"", u"k.htm"}},
      {u"data-href='d.htm'>", u"href", {u"d.htm"}},
      {u"the href is here", u"href", {u""}},
      {u"href=xy", u"href", {u""}},
      {u"href=x", u"href", {u""}},
      {u"href='a.htm\">", u"href", {u""}},  // opened by ', closed only by "
      {u"href='line\r\nbreak.htm'>", u"href", {u"linebreak.htm"}},
      {u"srcset='s.png 2x'", u"src", {u""}},
      {u"src='i.png'>", u"src", {u"i.png"}},
  };
  for (const ScanCase& c : cases) {
    EXPECT_EQ(Values(c.page, c.name), c.values) << Show(c.page);
    // The reference and the fast scanner agree on every step as well.
    const auto fast = ScanFast(c.page, c.name);
    const auto reference = ScanReference(c.page, c.name);
    ASSERT_EQ(fast.size(), reference.size()) << Show(c.page);
    for (size_t k = 0; k < fast.size(); ++k) {
      EXPECT_EQ(fast[k].value, reference[k].value) << Show(c.page);
      EXPECT_EQ(fast[k].left, reference[k].left) << Show(c.page);
    }
  }
}

TEST(NextAttributeValue, ResumesJustAfterAnUnclosedOpeningQuote) {
  // The would-be value is scanned again: its own "href" is found.
  EXPECT_EQ(Values(u"href='a>href=\"b.htm\">", u"href"), (std::vector<Text>{u"", u"b.htm"}));
  EXPECT_EQ(Values(u"href=\\'x href='y.htm'", u"href"), (std::vector<Text>{u"x href"}));
}

TEST(NextAttributeValue, EdgeCasesOfTheStrictBounds) {
  const ScanCase cases[] = {
      {u"", u"href", {}},
      {u"href", u"href", {u""}},
      {u"href=", u"href", {u""}},
      {u"href= ", u"href", {u""}},
      {u"href='", u"href", {u""}},
      {u"href=''", u"href", {u""}},        // closing quote right away
      {u"href=''>", u"href", {u""}},
      {u"href=\\''>", u"href", {u""}},     // escaped, closed at once: nothing left
      {u"href=\\'a'>", u"href", {u""}},
      {u"href=\\x.htm >", u"href", {u"\\x.htm"}},
      {u"href=\\", u"href", {u""}},
      {u"href=a ", u"href", {u"a"}},
      {u"href=> ", u"href", {u""}},
      {u"href\t=a.htm>", u"href", {u""}},  // only spaces are skipped
      {u"href=\ta.htm>", u"href", {u"a.htm"}},  // whitespace around a value goes
      {u"hrefhref=a>", u"href", {u"", u"a"}},
      {u"hrhref=a>", u"href", {u"a"}},
      {u"      ", u"href", {}},
      {u"''''\"\"\"", u"href", {}},
      {Text(u"href='a\0b'>", 11), u"href", {Text(u"a\0b", 3)}},
      {Text(u"href=\xD800 >"), u"href", {Text(u"\xD800")}},
      {Text(u"\xDC00href='\xD800'"), u"href", {Text(u"\xD800")}},
  };
  for (const ScanCase& c : cases) EXPECT_EQ(Values(c.page, c.name), c.values) << Show(c.page);
}

TEST(NextAttributeValue, LeavesTheStateAloneWhenTheNameIsGone) {
  const Text page = u"href='a.htm'> tail";
  const Text lower = AsciiLower(page);
  ScanState state{page, lower};
  Text value = u"old";
  ASSERT_TRUE(NextAttributeValue(state, u"href", value));
  const size_t pos = state.pos;
  EXPECT_FALSE(NextAttributeValue(state, u"href", value));
  EXPECT_EQ(state.pos, pos);
  EXPECT_TRUE(value.empty());
  // An empty name and a position past the end find nothing.
  EXPECT_FALSE(NextAttributeValue(state, u"", value));
  state.pos = page.size() + 10;
  EXPECT_FALSE(NextAttributeValue(state, u"href", value));
}

TEST(NextAttributeValue, StaysInsideTextsOfDifferentLengths) {
  const Text page = u"href='a.htm'>";
  const Text shortLower = u"href='a";
  ScanState state{page, shortLower};
  Text value;
  ASSERT_TRUE(NextAttributeValue(state, u"href", value));
  EXPECT_EQ(value, u"");
  EXPECT_LE(state.pos, shortLower.size());
}

// Random pages from the pieces that steer the scanner; every step of the
// fast scanner must equal the deleting one, and a pass never makes more calls
// than the name has occurrences.
TEST(NextAttributeValue, AgreesWithTheDeletingScannerOnRandomPages) {
  const std::vector<Text> pieces = {
      u"href", u"HREF", u"src", u"SrC", u"hre", u"f", u"=", u" ", u"  ", u"'", u"\"", u"\\",
      u">", u"a", u"x.htm", u"\r", u"\n", u"\t", u"srcset", u"data-href", u"+", u"#", u"/",
      Text(u"\0", 1), Text(u"\xD800"), u"mailto:", u"//o.p",
  };
  std::mt19937 random(20240611);
  for (int round = 0; round < 30000; ++round) {
    Text page;
    const int count = static_cast<int>(random() % 24);
    for (int k = 0; k < count; ++k) page += pieces[random() % pieces.size()];
    for (TextView name : {TextView(u"href"), TextView(u"src")}) {
      const auto fast = ScanFast(page, name);
      const auto reference = ScanReference(page, name);
      ASSERT_EQ(fast.size(), reference.size()) << Show(page);
      for (size_t k = 0; k < fast.size(); ++k) {
        ASSERT_EQ(fast[k].found, reference[k].found) << Show(page);
        ASSERT_EQ(fast[k].value, reference[k].value) << Show(page);
        ASSERT_EQ(fast[k].left, reference[k].left) << Show(page);
      }
      size_t occurrences = 0;
      const Text lower = AsciiLower(page);
      for (size_t at = lower.find(name); at != Text::npos; at = lower.find(name, at + 1)) {
        ++occurrences;
      }
      EXPECT_LE(fast.size() - 1, occurrences) << Show(page);
    }
  }
}

TEST(IsUsableLink, RejectsValuesThatCannotBeEntries) {
  const Text rejected[] = {
      u"", u"/", u"mailto:a", u"MailTo:x", u"javascript:void(0)", u"JavaScript:x", u"#top", u"a\\b", u"a\"b", u"#",
      Text(u"\0", 1), u"a\x01b", u"a\x1F" u"b", u"a\tb",
  };
  for (const Text& value : rejected) EXPECT_FALSE(IsUsableLink(value)) << Show(value);
  const Text accepted[] = {
      u"x.htm#top", u" a.htm", u"//o.p/y.js", u"?page=2", u"http://a.b/c", u"ftp://o.p/f",
      u"a b.htm", u"//", u" ", u" /", u"mail", u"javascrip", Text(u"\xD800"), u"a\x7F", u"\u00e9.htm",
      // Real names: "R&D + more.txt", "gtk+-3.0.tar.xz", "O'Brien.pdf"; and
      // names that only begin like a scheme.
      u"a+b.htm", u"+", u"gtk+-3.0.tar.xz", u"O'Brien.pdf", u"mailtoys.htm", u"javascriptx",
  };
  for (const Text& value : accepted) EXPECT_TRUE(IsUsableLink(value)) << Show(value);
}

TEST(ExtractLinks, GivesUsableHrefValuesThenSrcValuesInDocumentOrder) {
  const Text page =
      u"<img src='c.png'><a href='b.htm'>b</a> <a HREF=\"A.htm\">A</a>"
      u"<a href=a.htm>a</a> <a href='mailto:x'>m</a> <a href='#top'>t</a> <a href>";
  EXPECT_EQ(ExtractLinks(page), (std::vector<Text>{u"b.htm", u"A.htm", u"a.htm", u"c.png"}));
}

TEST(ExtractLinks, KeepsDuplicatesForTheListToDrop) {
  const Text page = u"<a href='x.htm'><a href='x.htm'><img src='x.htm'>";
  EXPECT_EQ(ExtractLinks(page), (std::vector<Text>{u"x.htm", u"x.htm", u"x.htm"}));
}

// The listing list decides order and duplicates: the first value met wins,
// and an entry already in the list wins over every value of the page.
TEST(ExtractLinks, TheSortedListKeepsTheFirstOfEqualNames) {
  const Text page = u"<a href='b.htm'><a href='A.htm'><a href='a.htm'><img src='c.png'>";
  SortedStringList list(SystemEnv());
  list.AddAll(ExtractLinks(page));
  EXPECT_EQ(list.Items(), (std::vector<Text>{u"A.htm", u"b.htm", u"c.png"}));

  SortedStringList withEntries(SystemEnv());
  withEntries.Add(u"...");
  withEntries.Add(u"B.HTM");
  withEntries.AddAll(ExtractLinks(page));
  EXPECT_EQ(withEntries.Items(), (std::vector<Text>{u"...", u"A.htm", u"B.HTM", u"c.png"}));
}

TEST(ExtractLinks, AnEmptyOrLinklessPageGivesNothing) {
  EXPECT_TRUE(ExtractLinks(u"").empty());
  EXPECT_TRUE(ExtractLinks(u"<p>no links here</p>").empty());
  EXPECT_TRUE(ExtractLinks(u"href").empty());
}

}  // namespace
}  // namespace velmora
