#include "browser/url/UnitStrings.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct StripCase {
  Text text;
  Text flagClear;
  Text flagSet;
};

TEST(StripSlashes, RemovesLeadingSlashesAndTrailingBackslashes) {
  const StripCase cases[] = {
      {u"//c/d/", u"c/d/", u"c/d"},
      {u"\\c\\", u"c", u"c"},
      {u"/\\x\\/", u"x\\/", u"x"},
      {u"///", u"", u""},
      {u"", u"", u""},
      {u"\\", u"", u""},
      {u"/", u"", u""},
      {u"a", u"a", u"a"},
      {u"a/b\\c", u"a/b\\c", u"a/b\\c"},
      {u"  /a/ ", u"  /a/ ", u"  /a/ "},
      {Text(u"/a\0b\\", 5), Text(u"a\0b", 3), Text(u"a\0b", 3)},
      {Text(u"\\\xD800/"), Text(u"\xD800/"), Text(u"\xD800")},
  };
  for (const StripCase& c : cases) {
    EXPECT_EQ(StripSlashes(c.text, false), c.flagClear) << testing::PrintToString(c.text);
    EXPECT_EQ(StripSlashes(c.text, true), c.flagSet) << testing::PrintToString(c.text);
  }
}

struct AfterLastCase {
  Text text;
  char16_t separator;
  Text expected;
};

TEST(TextAfterLast, GivesTheTextAfterTheLastSeparator) {
  const AfterLastCase cases[] = {
      {u"\\http://a.b/c/d.htm\\e/f.htm", u'\\', u"e/f.htm"},
      {u"http://a.b/c/d.htm", u'/', u"d.htm"},
      {u"a\\b\\", u'\\', u""},          // ends with the separator
      {u"abc", u'\\', u"abc"},          // no separator: the whole text
      {u"", u'\\', u""},
      {u"\\", u'\\', u""},
      {u"\\...", u'\\', u"..."},
      {u"a//", u'/', u""},
      {Text(u"x\\\0y", 4), u'\\', Text(u"\0y", 2)},
      {Text(u"\xDC00\\\xD800"), u'\\', Text(u"\xD800")},
  };
  for (const AfterLastCase& c : cases) {
    EXPECT_EQ(TextAfterLast(c.text, c.separator), c.expected) << testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace velmora
