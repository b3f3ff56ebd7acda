#include "browser/page/CharacterReferences.h"

#include <gtest/gtest.h>

#include "browser/page/LinkScanner.h"

namespace velmora {
namespace {

struct ReferenceCase {
  Text value;
  Text decoded;
};

TEST(CharacterReferences, DecodedAsInAttributeValues) {
  const ReferenceCase cases[] = {
      {u"get.php?id=1&amp;name=x", u"get.php?id=1&name=x"},
      {u"caf&eacute;.htm", u"caf\u00E9.htm"},
      {u"caf&#233;&#xE9;&#XE9;.htm", u"caf\u00E9\u00E9\u00E9.htm"},
      {u"&#x1F600;&#128512", u"\U0001F600\U0001F600"},
      {u"&#0;&#xD800;&#x110000;&#99999999999999;", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {u"&#x80;&#x9F;&#x81;", u"\u20AC\u0178\u0081"},
      {u"&#;&#x;&#xZ", u"&#;&#x;&#xZ"},
      // Old names may stand without ";", but not before "=" or a letter or digit.
      {u"a&ampb", u"a&ampb"},
      {u"a&amp=b", u"a&amp=b"},
      {u"a&amp;b", u"a&b"},
      {u"a&amp b", u"a& b"},
      {u"?x=1&copy=2", u"?x=1&copy=2"},
      {u"&copy.htm", u"\u00A9.htm"},
      {u"&notin;&notit;", u"\u2209&notit;"},
      {u"&not;it &not", u"\u00ACit \u00AC"},
      // Names that need ";" stay without it; unknown names stay.
      {u"&hellip.htm&bogus;&", u"&hellip.htm&bogus;&"},
      {u"&nvlt;&fjlig;&Afr;", u"<\u20D2fj\U0001D504"},
      {u"&CounterClockwiseContourIntegral;", u"\u2233"},
  };
  for (const ReferenceCase& c : cases) {
    EXPECT_EQ(DecodeAttributeReferences(c.value), c.decoded) << testing::PrintToString(c.value);
  }
}

TEST(CharacterReferences, OnlyAttributeValuesAreDecoded) {
  const Text page =
      u"<p>&lt;a href=&quot;text.htm&quot;&gt; </p> <a href='get.php?a=1&amp;b=2'>x</a>"
      u"<a href=\" &#9;spaced&#10;.htm\n\">s</a><a href='&#35;top'>t</a><a href='nul&#0;.htm'>n</a>"
      u"<a href='ctl&#1;.htm'>c</a>";
  EXPECT_EQ(ExtractLinks(page),
            (std::vector<Text>{u"get.php?a=1&b=2", u"spaced.htm",
                               u"nul\uFFFD.htm"}));
}

}  // namespace
}  // namespace velmora
